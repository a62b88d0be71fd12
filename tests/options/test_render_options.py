"""The render options (SettingsOptions) on small scenes seen straight down by an orthographic camera
over a 2 x 2 view at the origin: a floor under a light from straight above, mirrors under a sky.
Each switch is checked against the value the scene gives with it, or against the scene it stands
for (glossy effects off: a mirror; texture maps off: the scene without the map). The environment's
reflection and refraction groups are checked on the same scenes."""
import unittest

import numpy
import PyNyra

import demo_scene
import gi_box

N = PyNyra.NUtils
vec = demo_scene.vec
W = H = 16
SKY = (0.2, 0.4, 0.6)
# The columns of the image's left half (x < 0) and right half.
LEFT, RIGHT = (slice(None), slice(0, W // 2)), (slice(None), slice(W // 2, W))


def settings(s, width, height, options, eye=0.5, sky=(0.0, 0.0, 0.0), environment=None):
    s.plugin("SettingsOutput", img_width=width, img_height=height)
    s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
    s.plugin("SettingsRaycaster")
    s.plugin("SettingsEnvironment", bg_color=N.Color(*sky), **(environment or {}))
    s.plugin("SettingsOptions", **options)
    s.plugin("RenderView", transform=demo_scene.look_at((0, 0, eye), (0, 0, 0), up=(0, 1, 0)), orthographic=True,
             orthographicWidth=2.0, use_scene_offset=False)


def floor(s, material):
    plane = s.plugin("GeomInfinitePlane", origin=vec(0, 0, 0), normal=vec(0, 0, 1))
    s.plugin("Node", geometry=plane, material=material, transform=demo_scene.translation(0, 0, 0))


def square(s, z, material, x0=-5.0, x1=5.0, down=True, a=5.0):
    """A square over x0 ... x1 (y from -a to a) at height z, its front down (or up)."""
    corners = [(x0, -a, z), (x1, -a, z), (x1, a, z), (x0, a, z)]
    faces = gi_box.quad(0, 3, 2, 1) if down else gi_box.quad(0, 1, 2, 3)
    s.plugin("Node", geometry=gi_box.mesh(s, corners, faces), material=material,
             transform=demo_scene.translation(0, 0, 0))


def diffuse(s, c):
    return demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(c, c, c)))


def mirror(s, brdf="BRDFReflection", **values):
    """A mirror that reflects 0.8 of what it sees (BRDFReflection of glossiness 1 unless the values say
    otherwise, or BRDFMirror)."""
    values = dict({"color": N.Color(0.8, 0.8, 0.8)}, **values)
    if brdf == "BRDFReflection":
        # Its transparency is the share it reflects.
        values = dict({"transparency": N.Color(1.0, 1.0, 1.0), "reflectionGlossiness": 1.0, "hilightGlossiness": 1.0},
                      **values)
    return demo_scene.kelvan(s, s.plugin(brdf, **values))


def lit_floor(s, width, height, options, mesh=False, blocker_down=True, blocker=True):
    """A 0.5 grey floor (an infinite plane, or a square mesh) under a direct light of intensity 1 from
    straight above, the half x < 0 in the shadow of a square hanging 1 over it (unless blocker is
    false), above the camera, its front down unless blocker_down is false: 0.5 where lit, 0 in the
    shadow."""
    settings(s, width, height, options)
    s.plugin("LightDirect", transform=demo_scene.look_at((0, 0, 10), (0, 0, 0), up=(0, 1, 0)), intensity=1.0)
    if mesh:
        square(s, 0.0, diffuse(s, 0.5), down=False)
    else:
        floor(s, diffuse(s, 0.5))
    if blocker:
        square(s, 1.0, diffuse(s, 0.5), x1=0.0, down=blocker_down)


def plane_over(s, z, material, down):
    """An infinite plane at height z, its front down or up."""
    plane = s.plugin("GeomInfinitePlane", origin=vec(0, 0, z), normal=vec(0, 0, -1.0 if down else 1.0))
    s.plugin("Node", geometry=plane, material=material, transform=demo_scene.translation(0, 0, 0))


def culled_floor(s, width, height, options, seen="mesh", down=True):
    """The lit floor without its square, and between it and the camera a 0.8 grey square over the
    half x < 0 (seen: "mesh") or a plane over all of it ("plane"), facing down (away from the camera)
    or up, which casts no shadow; with seen "blocker" the floor's square over the camera, or a plane
    there ("plane blocker"), faces down or up."""
    lit_floor(s, width, height, options, blocker_down=down, blocker=seen == "blocker")
    material = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.8, 0.8, 0.8)), cast_shadow=False)
    if seen == "mesh":
        square(s, 0.25, material, x1=0.0, down=down)
    elif seen == "plane":
        plane_over(s, 0.25, material, down)
    elif seen == "plane blocker":
        plane_over(s, 1.0, diffuse(s, 0.5), down)


def lights_floor(s, width, height, options, lights=True, gi=False, light_surface=False):
    """The lit floor with its square, the light taken away without lights; gi: brute-force GI under
    the black sky; light_surface: a square mesh light over the half x < 0 between the floor and the
    camera, facing the camera."""
    if lights:
        lit_floor(s, width, height, options)
    else:
        settings(s, width, height, options)
        floor(s, diffuse(s, 0.5))
        square(s, 1.0, diffuse(s, 0.5), x1=0.0)
    if gi:
        s.plugin("SettingsGI", on=True, primary_engine=2, secondary_engine=0)
    if light_surface:
        corners = [(-5.0, -5.0, 0.25), (0.0, -5.0, 0.25), (0.0, 5.0, 0.25), (-5.0, 5.0, 0.25)]
        s.plugin("LightMesh", geometry=gi_box.mesh(s, corners, gi_box.quad(0, 1, 2, 3)),
                 transform=demo_scene.translation(0, 0, 0), intensity=4.0, color=N.Color(1.0, 1.0, 1.0))


def ceiling_floor(s, width, height, options, down=True):
    """The 0.5 grey floor under a 0.5 grey ceiling 1 above it (over the camera), under brute-force GI
    of one bounce and a black sky; a direct light of intensity 1 shines up at the ceiling and, with
    down, one down at the floor, neither casting shadows: 0.5 of direct light on the floor, and 0.25
    of indirect light from the ceiling, whose every point shines 0.5."""
    settings(s, width, height, options)
    s.plugin("SettingsGI", on=True, primary_engine=2, secondary_engine=0)
    s.plugin("SettingsDMCGI", subdivs=4)
    s.plugin("LightDirect", transform=demo_scene.look_at((0, 0, -10), (0, 0, 0), up=(0, 1, 0)), intensity=1.0,
             shadows=False)
    if down:
        s.plugin("LightDirect", transform=demo_scene.look_at((0, 0, 10), (0, 0, 0), up=(0, 1, 0)), intensity=1.0,
                 shadows=False)
    floor(s, diffuse(s, 0.5))
    # So wide that no GI ray passes it.
    square(s, 1.0, diffuse(s, 0.5), x0=-1e5, x1=1e5, a=1e5)


def stacked_squares(s, width, height, options, shadow=False):
    """Three black squares that let half the light through, at heights 1, 1.5 and 2: under a white
    sky, seen from above (the camera at 2.5; 0.125 of the sky comes through), or (shadow) over the
    camera above the lit floor, whose light comes through as 0.0625."""
    if shadow:
        lit_floor(s, width, height, options, blocker=False)
    else:
        settings(s, width, height, options, eye=2.5, sky=(1.0, 1.0, 1.0))
    black = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.0, 0.0, 0.0),
                                          transparency=N.Color(0.5, 0.5, 0.5)))
    for z in (1.0, 1.5, 2.0):
        square(s, z, black, down=shadow)


def checker(s, scale=37.3):
    """A white and black checker in world space, of squares much smaller than a pixel."""
    uvw = s.plugin("UVWGenPlanarWorld", uvw_transform=N.Transform(N.Matrix(vec(scale, 0, 0), vec(0, scale, 0),
                                                                             vec(0, 0, scale)), vec(0, 0, 0)))
    return s.plugin("TexChecker", uvwgen=uvw, white_color=N.DefAColorParam("white_color", N.AColor(1, 1, 1, 1)),
                    black_color=N.DefAColorParam("black_color", N.AColor(0, 0, 0, 1)))


def checker_floor(s, width, height, options, glossy=False):
    """The checker on the floor under the light from above (1 where white), or (glossy) on the
    ceiling 1 above the floor, lit from below, which a glossy floor of glossiness 0.999 reflects
    (0.8 where white)."""
    settings(s, width, height, options)
    textured = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color_tex=checker(s)))
    if glossy:
        s.plugin("LightDirect", transform=demo_scene.look_at((0, 0, -10), (0, 0, 0), up=(0, 1, 0)), intensity=1.0,
                 shadows=False)
        floor(s, mirror(s, reflectionGlossiness=0.999))
        square(s, 1.0, textured)
    else:
        s.plugin("LightDirect", transform=demo_scene.look_at((0, 0, 10), (0, 0, 0), up=(0, 1, 0)), intensity=1.0)
        floor(s, textured)


def red_floor(s, width, height, options, sky=False):
    """A red floor (0.9, 0.1, 0.1) under the light from above, with a clear square over the half x < 0
    above the camera (its shadow rays pass it), or (sky) under a white sky with brute-force GI and no
    light."""
    settings(s, width, height, options, sky=(1.0, 1.0, 1.0) if sky else (0.0, 0.0, 0.0))
    if sky:
        s.plugin("SettingsGI", on=True, primary_engine=2, secondary_engine=0)
    else:
        s.plugin("LightDirect", transform=demo_scene.look_at((0, 0, 10), (0, 0, 0), up=(0, 1, 0)), intensity=1.0)
    floor(s, demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.9, 0.1, 0.1))))
    if not sky:
        square(s, 1.0, demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.0, 0.0, 0.0),
                                                     transparency=N.Color(1.0, 1.0, 1.0))), x1=0.0)


def displaced_floor(s, width, height, options, displaced=True):
    """A 0.5 grey square mesh floor under an omni light 2 above the origin, seen from 2.5 above;
    displaced, lifted by 0.75 (a white checker's displacement)."""
    settings(s, width, height, options, eye=2.5)
    s.plugin("LightOmni", transform=demo_scene.translation(0, 0, 2), intensity=1.0)
    corners = [(-5.0, -5.0, 0.0), (5.0, -5.0, 0.0), (5.0, 5.0, 0.0), (-5.0, 5.0, 0.0)]
    mesh = gi_box.mesh(s, corners, gi_box.quad(0, 1, 2, 3))
    if displaced:
        white = N.AColor(1, 1, 1, 1)
        checker = s.plugin("TexChecker", white_color=N.DefAColorParam("white_color", white),
                           black_color=N.DefAColorParam("black_color", white))
        mesh = s.plugin("GeomDisplacedMesh", mesh=mesh, displacement_amount=0.75, displacement_tex_color=checker)
    s.plugin("Node", geometry=mesh, material=diffuse(s, 0.5), transform=demo_scene.translation(0, 0, 0))


def mirror_floor(s, width, height, options, ceiling=False, **values):
    """A mirror floor under the sky, with ceiling a black square over the half x < 0 above the
    camera."""
    settings(s, width, height, options, sky=(1.0, 1.0, 1.0) if ceiling else SKY)
    floor(s, mirror(s, **values))
    if ceiling:
        square(s, 1.0, diffuse(s, 0.0), x1=0.0)


def environment_scene(s, width, height, options, glass=False, environment=None):
    """Under the sky, a mirror floor (BRDFMirror, 0.8), or (glass) a clear glass square of index 1
    over the half x < 0 below the camera and nothing under it, with the environment's values."""
    settings(s, width, height, options, sky=SKY, environment=environment)
    if glass:
        square(s, 0.25, demo_scene.kelvan(s, s.plugin("BRDFGlass", ior=1.0)), x1=0.0, down=False)
    else:
        floor(s, mirror(s, "BRDFMirror"))


def render(builder, options=None, **values):
    pixels, _, _ = gi_box.render(W, H, builder=lambda s, w, h: builder(s, w, h, options or {}, **values))
    return pixels[..., :3]


class RenderOptionsTest(unittest.TestCase):
    def assertValue(self, pixels, value, delta=1e-4):
        self.assertLess(float(numpy.abs(pixels - numpy.asarray(value, dtype=numpy.float32)).max()), delta)

    def test_shadows_off_lights_the_shadowed_half(self):
        for shadows in (True, False):
            with self.subTest(shadows=shadows):
                image = render(lit_floor, {"light_doShadows": shadows})
                self.assertValue(image[RIGHT], 0.5)
                self.assertValue(image[LEFT], 0.0 if shadows else 0.5)

    def test_a_secondary_ray_bias_starts_shadow_rays_past_what_lies_nearer(self):
        # The shadow rays start the bias off the floor: one past the square (1 above it) lights the
        # shadowed half, whether the floor is a plane or triangles (whose rays otherwise start at
        # the surface itself).
        for mesh in (False, True):
            for bias, shadowed in ((0.0, True), (0.5, True), (1.5, False)):
                with self.subTest(mesh=mesh, ray_bias=bias):
                    image = render(lit_floor, {"ray_bias": bias}, mesh=mesh)
                    self.assertValue(image[RIGHT], 0.5)
                    self.assertValue(image[LEFT], 0.0 if shadowed else 0.5)

    def test_the_scenes_lights_and_the_default_light(self):
        # The default light takes the place of the scene's lights while they are off: it shines
        # along the camera's axis (here straight down), without shadows. A scene without lights
        # keeps its dark.
        cases = (
            ({}, {}, 0.0, 0.5),
            ({"light_doLights": False, "light_doDefaultLights": False}, {}, 0.0, 0.0),
            ({"light_doLights": False}, {}, 0.5, 0.5),
            ({"light_doLights": False}, {"gi": True}, 0.5, 0.5),
            ({}, {"lights": False}, 0.0, 0.0),
            ({"light_doLights": False, "light_doDefaultLights": False}, {"gi": True}, 0.0, 0.0),
            # A light's own surface is not there while the lights are off.
            ({"light_doLights": False}, {"light_surface": True}, 0.5, 0.5),
        )
        for options, scene, left, right in cases:
            with self.subTest(options=options, scene=scene):
                image = render(lights_floor, options, **scene)
                self.assertValue(image[LEFT], left)
                self.assertValue(image[RIGHT], right)
        # The light's surface shows where the lights are on.
        self.assertGreater(float(render(lights_floor, light_surface=True)[LEFT].min()), 1.0)

    def test_only_gi_leaves_out_the_direct_light_of_the_points_no_gi_ray_reached(self):
        # The floor takes its direct light (0.5) and the ceiling's light (0.25), which the ceiling
        # takes from its own light as GI rays see it.
        self.assertValue(render(ceiling_floor), 0.75)
        only = render(ceiling_floor, {"light_onlyGI": True})
        self.assertValue(only, 0.25)
        self.assertValue(only, render(ceiling_floor, down=False), delta=1e-6)

    def test_culled_back_faces_are_not_there_for_camera_and_shadow_rays(self):
        # A face turned away from the camera hides nothing behind it; one turned away from the
        # floor casts no shadow on it. Triangles are culled by the ray server, other primitives
        # (the planes) by the core.
        for seen in ("mesh", "plane"):
            for down in (True, False):
                with self.subTest(seen=seen, down=down):
                    shown = render(culled_floor, {"geom_backfaceCull": False}, seen=seen, down=down)
                    culled = render(culled_floor, {"geom_backfaceCull": True}, seen=seen, down=down)
                    half = LEFT if seen == "mesh" else (slice(None), slice(None))
                    # Turned either way, the double-sided square is lit on the side the camera
                    # sees by the light above, on that side too.
                    self.assertValue(shown[half], 0.8)
                    self.assertValue(culled[half], 0.5 if down else 0.8)
                    if seen == "mesh":
                        self.assertValue(shown[RIGHT], 0.5)
                        self.assertValue(culled[RIGHT], 0.5)
        for seen in ("blocker", "plane blocker"):
            for down in (True, False):
                with self.subTest(seen=seen, down=down):
                    half = LEFT if seen == "blocker" else (slice(None), slice(None))
                    self.assertValue(render(culled_floor, {"geom_backfaceCull": False}, seen=seen, down=down)[half], 0.0)
                    culled = render(culled_floor, {"geom_backfaceCull": True}, seen=seen, down=down)
                    self.assertValue(culled[half], 0.0 if down else 0.5)

    def test_transparency_levels_and_cutoff_end_what_is_seen_through_surfaces(self):
        # A ray passes as many surfaces as the levels allow, while what they let through stays
        # above the cutoff; past them a camera ray sees black and a shadow ray is blocked.
        cases = (
            ({}, 0.125),
            ({"mtl_transpMaxLevels": 3}, 0.125),
            ({"mtl_transpMaxLevels": 2}, 0.0),
            ({"mtl_transpMaxLevels": 0}, 0.0),
            ({"mtl_transpCutoff": 0.1}, 0.125),
            ({"mtl_transpCutoff": 0.2}, 0.0),
        )
        for options, seen in cases:
            with self.subTest(options=options):
                self.assertValue(render(stacked_squares, options), seen)
                self.assertValue(render(stacked_squares, options, shadow=True), 0.5 * seen)

    def test_texture_filtering_on_camera_and_glossy_rays(self):
        # Filtered, a pixel takes the mean of the squares its footprint covers; unfiltered, the
        # square its ray meets, white or black.
        cases = (
            (False, {}, True),
            (False, {"mtl_filterMaps": False}, False),
            (False, {"mtl_filterMapsForSecondaryRays": False}, True),
            (True, {}, True),
            (True, {"mtl_filterMaps": False}, False),
            (True, {"mtl_filterMapsForSecondaryRays": False}, False),
        )
        for glossy, options, filtered in cases:
            with self.subTest(glossy=glossy, options=options):
                white = 0.8 if glossy else 1.0
                image = render(checker_floor, options, glossy=glossy)
                if filtered:
                    self.assertValue(image, 0.5 * white, delta=0.01 * white)
                else:
                    self.assertEqual(sorted(set(numpy.round(image.ravel() / white, 5))), [0.0, 1.0])

    def test_the_override_material_is_an_opaque_grey_diffuse(self):
        red = (0.9, 0.1, 0.1)
        # The floor under the light, the clear square's shadow: none, and the whole light's with
        # the override; the floor under the sky, lit by GI alone.
        cases = ((False, red, red, (0.5, 0.5, 0.5), (0.0, 0.0, 0.0)), (True, red, red, (0.5, 0.5, 0.5), (0.5, 0.5, 0.5)))
        for sky, left, right, grey_right, grey_left in cases:
            with self.subTest(sky=sky):
                image = render(red_floor, sky=sky)
                self.assertValue(image[LEFT], left)
                self.assertValue(image[RIGHT], right)
                grey = render(red_floor, {"mtl_override_on": True}, sky=sky)
                self.assertValue(grey[LEFT], grey_left)
                self.assertValue(grey[RIGHT], grey_right)

    def test_reflected_and_refracted_rays_see_their_environments(self):
        red, green = (1.0, 0.2, 0.1), (0.1, 0.6, 0.2)
        reflect = {"use_reflect": True, "reflect_color": N.Color(*red), "reflect_mult": 0.5}
        refract = {"use_refract": True, "refract_color": N.Color(*green), "refract_mult": 2.0}
        half_red, twice_green = tuple(0.5 * c for c in red), tuple(2.0 * c for c in green)
        # What the mirror floor's reflections and the glass square's refractions (left) see; the
        # camera rays that leave the scene (right of the glass) see the sky whatever the groups say.
        cases = (
            (False, {}, SKY, SKY),
            (False, reflect, half_red, half_red),
            (False, refract, SKY, SKY),
            (False, dict(reflect, use_reflect=False), SKY, SKY),
            (True, {}, SKY, SKY),
            (True, refract, twice_green, SKY),
            (True, reflect, SKY, SKY),
            (True, dict(reflect, **refract), twice_green, SKY),
        )
        for glass, environment, left, right in cases:
            with self.subTest(glass=glass, environment=sorted(environment)):
                image = render(environment_scene, glass=glass, environment=environment)
                weight = 1.0 if glass else 0.8
                self.assertValue(image[LEFT], tuple(weight * c for c in left))
                self.assertValue(image[RIGHT], tuple(weight * c for c in right))

    def test_displacement_off_leaves_the_surface_where_the_mesh_is(self):
        # The omni light's irradiance at a point h below it, r from it, goes as h / r^3: the floor
        # lifted from 2 to 1.25 below the light is that much brighter than the mesh itself.
        centres = (numpy.arange(W) + 0.5) / W * 2.0 - 1.0
        x, y = numpy.meshgrid(centres, centres)
        lit = lambda h: h / (x * x + y * y + h * h) ** 1.5
        flat = render(displaced_floor, displaced=False)
        numpy.testing.assert_allclose(render(displaced_floor)[..., 0] / flat[..., 0], lit(1.25) / lit(2.0), rtol=1e-4)
        numpy.testing.assert_allclose(render(displaced_floor, {"geom_displacement": False}), flat, atol=1e-6)

    def test_reflections_and_the_depth_that_limits_them(self):
        # The floor mirrors the sky (0.8 of it) while its ray may go one level deeper, else it is
        # black: a mirror's own trace depth holds unless it is -1 or the options limit the depth.
        cases = (
            ("BRDFReflection", {}, {}, 0.8),
            ("BRDFReflection", {"mtl_reflectionRefraction": False}, {}, 0.0),
            ("BRDFReflection", {"mtl_maxDepth": 0}, {}, 0.0),
            ("BRDFReflection", {"mtl_maxDepth": 1}, {}, 0.8),
            ("BRDFMirror", {"mtl_reflectionRefraction": False}, {}, 0.0),
            ("BRDFMirror", {"mtl_maxDepth": 0}, {}, 0.0),
            ("BRDFMirror", {"mtl_maxDepth": 0}, {"trace_depth": 3}, 0.8),
            ("BRDFMirror", {"mtl_maxDepth": 0, "mtl_limitDepth": True}, {"trace_depth": 3}, 0.0),
            ("BRDFMirror", {"mtl_maxDepth": 1, "mtl_limitDepth": True}, {"trace_depth": 0}, 0.8),
        )
        for brdf, options, values, seen in cases:
            with self.subTest(brdf=brdf, options=options, values=values):
                image = render(mirror_floor, options, brdf=brdf, **values)
                self.assertValue(image, [seen * c for c in SKY])

    def test_glossy_effects_off_makes_a_glossy_reflection_a_mirror(self):
        sharp = render(mirror_floor, ceiling=True)
        glossy = render(mirror_floor, ceiling=True, reflectionGlossiness=0.6)
        # The mirror shows the ceiling's edge sharp; the glossy reflection blurs it.
        self.assertValue(sharp[LEFT], 0.0)
        self.assertValue(sharp[RIGHT], 0.8)
        self.assertGreater(float(numpy.abs(glossy - sharp).max()), 0.1)
        self.assertValue(render(mirror_floor, {"mtl_glossy": False}, ceiling=True, reflectionGlossiness=0.6), sharp)

    def test_texture_maps_off_takes_the_colours_without_their_maps(self):
        def black(s):
            return s.plugin("TexChecker", white_color=N.DefAColorParam("white_color", N.AColor(0, 0, 0, 1)),
                            black_color=N.DefAColorParam("black_color", N.AColor(0, 0, 0, 1)),
                            uvwgen=s.plugin("UVWGenPlanarWorld"))

        def textured(s, width, height, options):
            mirror_floor(s, width, height, options, color_tex=black(s))

        plain = render(mirror_floor)
        self.assertValue(plain, [0.8 * c for c in SKY])
        self.assertValue(render(textured), 0.0)
        self.assertValue(render(textured, {"mtl_doMaps": False}), plain, delta=1e-6)


if __name__ == "__main__":
    unittest.main()
