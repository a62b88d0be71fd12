"""Estimates that converge to the right picture at a bounded cost: the light cache against brute
force in a room lit by one small area light (examples/cornell_room.py), its floor diffuse or
glossy, GI rays the cache steers against unsteered ones, brute force's light samples
past a path's first hit, brute-force paths that end by chance inside a sphere whose every bounce is
known, and runs of a glossy BRDF's rays that the DMC sampler ends early against runs that take
every ray."""
import math
import unittest

import numpy

import PyNyra

import cornell_room
import demo_scene
import gi_box

N = PyNyra.NUtils
W = H = 48
FIXED = {"adaptive_amount": 0.0}
BRUTE_GI = {"on": True, "primary_engine": 2, "secondary_engine": 2}


def thirds(image):
    return [float(image[H * t // 3:H * (t + 1) // 3].mean()) for t in range(3)]


def room(**settings):
    pixels, _, _ = cornell_room.render(W, H, **settings)
    return pixels[..., :3]


def clear_glass(scene):
    """Clear glass of index 1.5: GI rays see through it with refractive caustics on (the default)."""
    return demo_scene.kelvan(scene, scene.plugin("BRDFGlass", ior=1.5))


def blinn_floor(scene):
    """The room's floor as a glossy reflector of its white (no diffuse part): what GI rays take from
    it is what the caustics switch gives them."""
    return demo_scene.kelvan(scene, scene.plugin("BRDFBlinn", color=N.Color(*cornell_room.WHITE),
                                                 reflectionGlossiness=0.7, hilightGlossiness=0.7))


class RoomTest(unittest.TestCase):
    def test_the_light_cache_agrees_with_brute_force_in_every_third(self):
        # Long renders of every bounce (the cache's and the paths' default depth). The light's own
        # surface kept in the cache (what camera rays saw of it at full weight) made the lower
        # thirds 14 % too bright. A camera ray's hit on the glossy floor kept its reflections,
        # which GI rays that meet the floor do not take with reflective caustics off: the bottom
        # third came out 4 % too bright (9 % at glossiness 0.3); with them on, the floor's
        # reflections as GI rays see them depend on where the rays come from, which a cache point
        # holds only as a mean: 5 % there. Clear boxes: GI rays that met the glass took what its
        # points held, what the glass let through from every direction paths came from: the bottom
        # third 2.6 % too bright (4 % at 64 x 64).
        rooms = (("diffuse floor", {}, {}), ("glossy floor", {"floor": blinn_floor}, {}),
                 ("glossy floor, reflective caustics", {"floor": blinn_floor}, {"reflect_caustics": True}),
                 ("clear glass boxes", {"boxes": clear_glass}, {}))
        for room_name, materials, caustics in rooms:
            brute = thirds(room(gi=dict(cornell_room.BRUTE["gi"], **caustics), dmc_gi={"subdivs": 16, "depth": 100},
                                dmc=FIXED, **materials))
            for name, light_cache in (("direct light kept", {}), ("direct light shaded", {"store_direct_light": False})):
                lc = dict(cornell_room.CACHE["light_cache"], depth=100, **light_cache)
                cache = thirds(room(gi=dict(cornell_room.CACHE["gi"], **caustics), dmc_gi={"subdivs": 16},
                                    light_cache=lc, dmc=FIXED, **materials))
                for third, (b, c) in enumerate(zip(brute, cache)):
                    with self.subTest(room_name, light_cache=name, third=third):
                        self.assertLess(abs(c / b - 1.0), 0.01, (b, c))

    def test_more_camera_samples_lower_the_error_of_few_gi_rays(self):
        # One GI ray and one light sample a hit, every bounce brute force: a pixel's camera samples
        # took the same sample indices at every bounce, so that a path's directions at two bounces
        # lay on one line of the sequence; 32 x 32 camera rays a pixel left 0.72 of the error of
        # 8 x 8 (1/4 when each camera sample draws its own).
        w = 32

        def render(camera, gi_subdivs):
            pixels, _, _ = cornell_room.render(w, w, gi=cornell_room.BRUTE["gi"],
                                               dmc_gi={"subdivs": gi_subdivs, "depth": 7}, dmc=FIXED,
                                               sampler={"type": 0, "fixed_subdivs": camera}, light={"subdivs": 1})
            return pixels[..., :3].astype(float)

        reference = render(16, 4)
        # The light's own pixels and their neighbours, whose camera rays' grid decides how much of
        # the light they cover, are left out.
        light = (reference > 1.0).any(axis=2)
        near = light.copy()
        near[1:] |= light[:-1]
        near[:-1] |= light[1:]
        near[:, 1:] |= light[:, :-1]
        near[:, :-1] |= light[:, 1:]
        keep = ~near
        mean = reference[keep].mean()

        def error(image):
            return float(((image - reference)[keep] ** 2).mean() ** 0.5 / mean)

        coarse, fine = render(8, 1), render(32, 1)
        self.assertLess(abs(fine[keep].mean() / mean - 1.0), 0.01)
        self.assertLess(error(fine), 0.5 * error(coarse), (error(fine), error(coarse)))

    def test_a_paths_cost_does_not_grow_with_the_lights_subdivs_past_its_first_hit(self):
        # Every bounce of a brute-force path took the light's whole run: 6.5 times the rays at
        # subdivs 8 as at 1.
        counted = {}
        for subdivs in (1, 8):
            pixels, _, lines = cornell_room.render(64, 64, light={"subdivs": subdivs}, gi=cornell_room.BRUTE["gi"],
                                                   dmc_gi={"subdivs": 4, "depth": 7})
            counted[subdivs] = (demo_scene.rays_traced(lines), float(pixels[..., :3].mean()))
        (rays1, mean1), (rays8, mean8) = counted[1], counted[8]
        self.assertLessEqual(rays8, 2 * rays1, counted)
        self.assertLess(abs(mean8 / mean1 - 1.0), 0.01, counted)


def one_ray_a_pixel(scene, width, height, background, sampler=None):
    """The settings every scene below starts with: the image size, one camera ray a pixel (or the
    values of SettingsImageSampler `sampler`), the ray caster and the background colour."""
    scene.plugin("SettingsOutput", img_width=width, img_height=height)
    scene.plugin("SettingsImageSampler", **(sampler or {"type": 0, "fixed_subdivs": 1}))
    scene.plugin("SettingsRaycaster")
    scene.plugin("SettingsEnvironment", bg_color=N.Color(*background))


def whole_gi_runs(scene, gi, dmc_gi, light_cache):
    """GI runs that take every ray (no early end) and the GI settings' values (None leaves that
    plug-in out)."""
    scene.plugin("SettingsDMCSampler", **FIXED)
    for name, values in (("SettingsGI", gi), ("SettingsDMCGI", dmc_gi), ("SettingsLightCache", light_cache)):
        if values is not None:
            scene.plugin(name, **values)


def inside_sphere(scene, width, height, albedo, gi=None, dmc_gi=None, light_cache=None):
    """The inside of a closed unit sphere (a fine mesh whose faces look inwards) of one diffuse
    albedo, lit by a point light at its centre and seen from there."""
    s = scene
    one_ray_a_pixel(s, width, height, (0.0, 0.0, 0.0))
    whole_gi_runs(s, gi, dmc_gi, light_cache)
    origin = demo_scene.translation(0, 0, 0)
    s.plugin("RenderView", transform=demo_scene.look_at((0, 0, 0), (0, 1, 0.2)), fov=1.0, use_scene_offset=False)
    s.plugin("LightOmni", transform=origin, intensity=1.0, color=N.Color(1, 1, 1), decay=2.0, shadowRadius=0.0)
    rows, cols = 48, 96
    vertices = [(0.0, 0.0, 1.0)] + [
        (math.sin(math.pi * i / rows) * math.cos(2 * math.pi * j / cols),
         math.sin(math.pi * i / rows) * math.sin(2 * math.pi * j / cols), math.cos(math.pi * i / rows))
        for i in range(1, rows) for j in range(cols)] + [(0.0, 0.0, -1.0)]
    bottom = len(vertices) - 1

    def at(i, j):
        return 1 + (i - 1) * cols + j % cols

    faces = []
    for j in range(cols):
        faces += [0, at(1, j + 1), at(1, j), bottom, at(rows - 1, j), at(rows - 1, j + 1)]
        for i in range(1, rows - 1):
            faces += gi_box.quad(at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j))
    wall = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(albedo, albedo, albedo)))
    s.plugin("Node", geometry=gi_box.mesh(s, vertices, faces), material=wall, transform=origin)


class RouletteTest(unittest.TestCase):
    def test_paths_that_end_by_chance_keep_every_bounces_light(self):
        # The light falls evenly on the wall, and the wall sees all of itself: each bounce brings
        # albedo times the bounce before, so depth d sees the direct light times 1 + a + ... + a^d.
        def render(albedo, **gi):
            pixels, _, lines = gi_box.render(16, 16, builder=inside_sphere, albedo=albedo, **gi)
            return float(pixels[..., :3].mean()), demo_scene.rays_traced(lines)

        direct = {albedo: render(albedo)[0] for albedo in (0.5, 0.9)}
        rays = {}
        for albedo, depth in ((0.5, 3), (0.5, 100), (0.9, 100)):
            seen, rays[albedo, depth] = render(albedo, gi=BRUTE_GI, dmc_gi={"subdivs": 16, "depth": depth})
            with self.subTest(albedo=albedo, depth=depth):
                expected = sum(albedo ** k for k in range(depth + 1))
                self.assertLess(abs(seen / direct[albedo] / expected - 1.0), 0.01, (seen / direct[albedo], expected))
        # A path goes on by the odds of its weight: paths on the dark wall end sooner.
        self.assertLess(2 * rays[0.5, 100], rays[0.9, 100], rays)
        # The light cache's paths end by the same odds, and each of their hits keeps what came back.
        cached, _ = render(0.9, gi=dict(BRUTE_GI, secondary_engine=3), dmc_gi={"subdivs": 16},
                           light_cache={"subdivs": 300, "depth": 100})
        self.assertLess(abs(cached / direct[0.9] / 10.0 - 1.0), 0.01, cached / direct[0.9])


def glossy_floor(scene, width, height, dmc=None):
    """A glossy floor seen from above under a black slab: the white sky past the slab's edges is
    all that lights it, through its BRDF's rays alone (no lights, no GI)."""
    s = scene
    one_ray_a_pixel(s, width, height, (1.0, 1.0, 1.0))
    if dmc is not None:
        s.plugin("SettingsDMCSampler", **dmc)
    s.plugin("RenderView", transform=demo_scene.look_at((0.0, 0.0, 0.5), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0)), fov=1.4,
             use_scene_offset=False)
    glossy = s.plugin("BRDFReflection", color=N.Color(1.0, 1.0, 1.0), transparency=N.Color(1.0, 1.0, 1.0),
                      reflectionGlossiness=0.7, hilightGlossiness=0.7)
    floor = demo_scene.kelvan(s, glossy, s.plugin("BRDFDiffuse", color=N.Color(0.0, 0.0, 0.0)))
    black = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.0, 0.0, 0.0)))
    origin = demo_scene.translation(0, 0, 0)
    a, b = 4.0, 1.5
    s.plugin("Node", geometry=gi_box.mesh(s, [(-a, -a, 0), (a, -a, 0), (a, a, 0), (-a, a, 0)], gi_box.quad(0, 1, 2, 3)),
             material=floor, transform=origin)
    s.plugin("Node", geometry=gi_box.mesh(s, [(-b, -b, 1), (b, -b, 1), (b, b, 1), (-b, b, 1)], gi_box.quad(0, 3, 2, 1)),
             material=black, transform=origin)


def ring_under_sky(scene, width, height, dmc=None, sampler=None, gi_subdivs=8):
    """A diffuse floor (0.8) under a white sky, lit by brute-force GI of gi_subdivs^2 rays (64) and
    one bounce, and a black ring far above it that hides the sky between 30 and 34 degrees from the
    zenith: 1/16 of the cosine-weighted hemisphere (sin^2 from 1/4 to 5/16), so the floor reads
    0.8 * 15/16. sampler: the values of SettingsImageSampler (one camera ray a pixel when None)."""
    s = scene
    one_ray_a_pixel(s, width, height, (1.0, 1.0, 1.0), sampler)
    s.plugin("SettingsGI", **BRUTE_GI)
    s.plugin("SettingsDMCGI", subdivs=gi_subdivs, depth=1)
    if dmc is not None:
        s.plugin("SettingsDMCSampler", **dmc)
    s.plugin("RenderView", transform=demo_scene.look_at((0.0, 0.0, 1.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0)), fov=1.0,
             use_scene_offset=False)
    origin = demo_scene.translation(0, 0, 0)
    floor = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.8, 0.8, 0.8)))
    black = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.0, 0.0, 0.0)))
    a = 4.0
    s.plugin("Node", geometry=gi_box.mesh(s, [(-a, -a, 0), (a, -a, 0), (a, a, 0), (-a, a, 0)], gi_box.quad(0, 1, 2, 3)),
             material=floor, transform=origin)
    height, segments = 1000.0, 256
    inner, outer = (height * math.tan(math.asin(math.sqrt(s2))) for s2 in (0.25, 0.3125))
    vertices, faces = [], []
    for k in range(segments):
        t = 2.0 * math.pi * k / segments
        for r in (inner, outer):
            vertices.append((r * math.cos(t), r * math.sin(t), height))
        i, j = 2 * k, 2 * ((k + 1) % segments)
        # Facing down, towards the floor.
        faces += gi_box.quad(i, j, j + 1, i + 1)
    s.plugin("Node", geometry=gi_box.mesh(s, vertices, faces), material=black, transform=origin)


def spot_lit_room(scene, width, height, gi=None, dmc_gi=None, light_cache=None):
    """The room of examples/cornell_room.py without its boxes and its light: a narrow spot light under
    the ceiling at the front lights a small patch high on the back wall, the only light that reaches
    the rest of the room, through the bounces."""
    s = scene
    one_ray_a_pixel(s, width, height, (0.0, 0.0, 0.0))
    whole_gi_runs(s, gi, dmc_gi, light_cache)
    s.plugin("RenderView", transform=demo_scene.look_at(cornell_room.EYE, cornell_room.TARGET, cornell_room.UP),
             fov=math.radians(cornell_room.FOV_DEGREES), use_scene_offset=False)
    s.plugin("LightSpot", transform=demo_scene.look_at((0.0, 0.9, 0.9), (0.0, 0.5, -1.0), (0.0, 1.0, 0.0)),
             intensity=400.0, color=N.Color(1.0, 1.0, 1.0), coneAngle=0.16, decay=2.0, shadowRadius=0.0)
    origin = demo_scene.translation(0, 0, 0)
    for colour, quads in ((cornell_room.WHITE, cornell_room.WHITE_QUADS), (cornell_room.RED, cornell_room.RED_QUADS),
                          (cornell_room.GREEN, cornell_room.GREEN_QUADS)):
        material = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(*colour)))
        s.plugin("Node", geometry=gi_box.mesh(s, cornell_room.CORNERS, cornell_room.triangles(quads)),
                 material=material, transform=origin)


def steered_render(scene, gi_subdivs, secondary=3, depth=None, **light_cache):
    """A scene lit by brute-force GI of gi_subdivs^2 rays on its first bounce and by the light cache
    after it (secondary 3; 2: brute force to `depth`), its pixels and the rays the render traced."""
    gi = dict(BRUTE_GI, secondary_engine=secondary)
    dmc_gi = dict({"subdivs": gi_subdivs}, **({"depth": depth} if depth else {}))
    if scene == "room":
        pixels, _, lines = cornell_room.render(W, H, gi=gi, dmc_gi=dmc_gi, light_cache=dict(light_cache, depth=100),
                                               dmc=FIXED)
    else:
        pixels, _, lines = gi_box.render(W, H, builder=spot_lit_room, gi=gi, dmc_gi=dmc_gi, light_cache=light_cache)
    return pixels[..., :3].astype(float), demo_scene.rays_traced(lines)


class SteeredRaysTest(unittest.TestCase):
    """The light cache's adaptive sampling: GI rays drawn half from the cosine lobe and half from a
    lobe about where the cache's paths found light, weighed by the mixture's density."""

    def test_steered_rays_keep_the_mean_and_lower_the_noise_where_light_comes_from_one_place(self):
        # 16 rays a pixel against 2304 unsteered ones (the same cache), the patch's own pixels left out.
        # The spot-lit room's floor sees only the lit patch: its error is 0.39 unsteered, 0.26
        # steered (weighed by 1 instead of the densities' ratio, steered rays made the mean 4.4 times
        # the reference's). The room of its area light, lit from all around, keeps its mean, and its
        # steered rays do no worse than cosine rays: with the lobe picked by a dimension of the
        # sequence of its own, each lobe's rays were a random half of the run's stratified set, and
        # the room's error rose by 1.07 times. The mean is held to 4 of its standard errors at 256
        # steered rays a pixel too, where a density off by 2 would show.
        for scene, gain in (("spot", 0.75), ("room", 1.0)):
            with self.subTest(scene):
                reference, _ = steered_render(scene, 48)
                keep = ~(reference > 2.0).any(axis=2)
                errors = {}
                for steered, subdivs in ((False, 4), (True, 4), (True, 16)):
                    image, _ = steered_render(scene, subdivs, adaptive_sampling=steered)
                    errors[steered, subdivs] = error = float((((image - reference)[keep]) ** 2).mean() ** 0.5)
                    # The image's mean within four of its standard errors.
                    self.assertLess(abs(image[keep].mean() - reference[keep].mean()),
                                    4.0 * error / keep.sum() ** 0.5, (steered, subdivs, errors))
                self.assertLess(errors[True, 4], gain * errors[False, 4], errors)

    def test_with_its_directions_only_the_cache_steers_rays_that_trace_every_bounce(self):
        # Brute force past the first bounce, 256 rays a pixel, is the truth the traced bounces
        # agree with; the cache's light, which answered them, is not used.
        reference, _ = steered_render("spot", 16, secondary=2, depth=100)
        keep = ~(reference > 2.0).any(axis=2)
        cached, cached_rays = steered_render("spot", 4, adaptive_sampling=True)
        traced, traced_rays = steered_render("spot", 4, adaptive_sampling=True, adaptive_dirs_only=True)
        error = float((((traced - reference)[keep]) ** 2).mean() ** 0.5)
        self.assertLess(abs(traced[keep].mean() - reference[keep].mean()), 4.0 * error / keep.sum() ** 0.5, error)
        # Each of the 16 rays a pixel that meets the room goes on from its hit.
        self.assertGreater(traced_rays - cached_rays, W * H * 16 // 2, (traced_rays, cached_rays))
        self.assertGreater(float(numpy.abs(traced - cached).mean()), 0.1 * float(cached.mean()))

class EarlyStopTest(unittest.TestCase):
    def test_a_gi_run_that_ends_early_keeps_the_mean_on_the_cores_own_sequence(self):
        # The first rays of a run mostly miss the ring, and the run ends early; fresh rays that went
        # on in the sequence's order filled the gaps the first ones left and met the ring more
        # often: the floor read 0.7375 at the sampler's defaults.
        def mean(dmc):
            pixels, _, _ = gi_box.render(48, 48, builder=ring_under_sky, dmc=dmc)
            return float(pixels[..., :3].mean())

        every_ray, defaults = mean(FIXED), mean({})
        self.assertLess(abs(every_ray / 0.75 - 1.0), 0.003, every_ray)
        self.assertLess(abs(defaults / every_ray - 1.0), 0.003, (defaults, every_ray))

    def test_runs_that_end_early_keep_the_mean(self):
        # Where the first rays of a run all missed the sky, a run that ended on their look came out
        # black: the floor rendered 0.89 of its value.
        def mean(dmc):
            pixels, _, _ = gi_box.render(64, 64, builder=glossy_floor, dmc=dmc)
            return float(pixels[..., :3].mean())

        every_ray = mean(FIXED)
        for name, dmc in (("no DMC sampler plug-in", None), ("the plug-in's defaults", {}),
                          ("a small threshold", {"adaptive_threshold": 0.001})):
            with self.subTest(name):
                self.assertLess(abs(mean(dmc) / every_ray - 1.0), 0.005)


class ImageSamplerTest(unittest.TestCase):
    def test_adaptive_image_samplers_keep_the_mean_of_their_grid(self):
        # One GI ray a camera ray under the ring: a pixel whose first camera samples all missed it
        # agreed and kept them, one whose samples differed took the finer grid in their place, so
        # that the first samples chose the pixel's value: both samplers read 4.9 % bright.
        def mean(sampler):
            pixels, _, _ = gi_box.render(48, 48, builder=ring_under_sky, sampler=sampler, gi_subdivs=1, dmc=FIXED)
            return float(pixels[..., :3].mean())

        grid = mean({"type": 0, "fixed_subdivs": 4})
        self.assertLess(abs(grid / 0.75 - 1.0), 0.003, grid)
        for name, sampler in (("adaptive DMC 2 ... 4", {"type": 1, "dmc_minSubdivs": 2, "dmc_maxSubdivs": 4}),
                              ("adaptive subdivision -1 ... 2",
                               {"type": 2, "subdivision_minRate": -1, "subdivision_maxRate": 2})):
            with self.subTest(name):
                self.assertLess(abs(mean(sampler) / grid - 1.0), 0.005)


if __name__ == "__main__":
    unittest.main()
