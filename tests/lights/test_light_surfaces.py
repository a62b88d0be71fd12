"""What a ray sees where it meets an area light's own surface: an invisible light lets it through,
from either side, to what lies behind, so a camera looking up at a ceiling past a square mesh light
sees the ceiling. The ray that goes on behind it is the same ray: what it finds there is weighed,
sampled and lit as though the surface were not there, however many such surfaces it passes.
Reflections alone see an invisible light's front: its highlight and its image in a mirror stay."""
import os
import tempfile
import unittest

import numpy
import PyNyra

import demo_scene
import gi_box
from image_files import read_pixels

N = PyNyra.NUtils
W = H = 48
# The square's pixels (it covers the middle third of the image) and a ring of ceiling around it.
INSIDE = (slice(20, 28), slice(20, 28))


def build(scene, width, height, light=None):
    """A white ceiling at z = 2 lit by an omni light, seen from the origin looking up; light: None for
    no mesh light, else the square mesh light's parameters and "up" to face the ceiling (its back
    towards the camera) instead of the camera."""
    s = scene
    s.plugin("SettingsOutput", img_width=width, img_height=height)
    s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
    s.plugin("SettingsRaycaster")
    s.plugin("SettingsEnvironment", bg_color=N.Color(0.0, 0.0, 0.0))
    s.plugin("RenderView", transform=demo_scene.look_at((0, 0, 0), (0, 0, 1), (0, 1, 0)), fov=1.0,
             use_scene_offset=False)
    s.plugin("LightOmni", transform=demo_scene.translation(1.5, 0.0, 1.0), intensity=4.0, decay=2.0,
             shadowRadius=0.0)
    white = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.8, 0.8, 0.8)))
    origin = demo_scene.translation(0, 0, 0)
    c = 3.0
    ceiling = [(-c, -c, 2), (c, -c, 2), (c, c, 2), (-c, c, 2)]
    s.plugin("Node", geometry=gi_box.mesh(s, ceiling, gi_box.quad(0, 3, 2, 1)), material=white, transform=origin)
    if light is not None:
        light = dict(light)
        a = 0.3
        square = [(-a, -a, 1), (a, -a, 1), (a, a, 1), (-a, a, 1)]
        faces = gi_box.quad(0, 1, 2, 3) if light.pop("up", False) else gi_box.quad(0, 3, 2, 1)
        s.plugin("LightMesh", geometry=gi_box.mesh(s, square, faces), transform=origin, intensity=2.0,
                 color=N.Color(1.0, 1.0, 1.0), **light)


def render(light=None):
    with tempfile.TemporaryDirectory(prefix="nyra_surface_") as folder:
        files, _, _ = demo_scene.render(folder, width=W, height=H, quiet=True,
                                        builder=lambda s, w, h: build(s, w, h, light))
        return read_pixels(files[1])[..., :3].mean(axis=2)


class LightSurfaceTest(unittest.TestCase):
    def test_an_invisible_light_shows_what_lies_behind_it(self):
        # It showed transparent black where it stood.
        bare = float(render()[INSIDE].mean())
        seen = float(render({"invisible": True})[INSIDE].mean())
        self.assertGreater(bare, 0.05)
        self.assertLess(abs(seen / bare - 1.0), 0.05, (bare, seen))

    def test_an_invisible_lights_back_side_lets_rays_through(self):
        # Facing the ceiling, the light lights it; the camera meets its back side, which stopped the
        # camera's rays, black (and the ceiling's GI rays alike, which darkened the ceiling above a
        # light facing down).
        back = render({"up": True, "invisible": True})
        ring = float(back[16:32, 16:32].mean() * 256 - back[INSIDE].mean() * 64) / 192
        inside = float(back[INSIDE].mean())
        self.assertGreater(ring, 0.05)
        self.assertGreater(inside, 0.5 * ring, (inside, ring))
        # A visible light's back side is black (its transparency, none), its front its own colour.
        self.assertEqual(float(render({"up": True})[INSIDE].max()), 0.0)
        self.assertGreater(float(render({})[INSIDE].mean()), 2.0 * float(render()[INSIDE].mean()))


def facing_up(z):
    """A light's transform at height z that turns its front (and its light) up, its back down."""
    return demo_scene.look_at((0, 0, z), (0, 0, z + 1), up=(0, 1, 0))


def floor_scene(s, width, height, subdivs=1, sky=0.0, gi_subdivs=8, eye=1.5, depth=2):
    """A diffuse floor (0.5) at z = 0 seen straight down by an orthographic camera at z = eye over
    a 2 x 2 view, under a sky of the given colour; brute-force GI of `depth` bounces."""
    s.plugin("SettingsOutput", img_width=width, img_height=height)
    s.plugin("SettingsImageSampler", type=0, fixed_subdivs=subdivs)
    s.plugin("SettingsRaycaster")
    s.plugin("SettingsEnvironment", bg_color=N.Color(sky, sky, sky))
    s.plugin("SettingsGI", on=True, primary_engine=2, secondary_engine=2)
    s.plugin("SettingsDMCGI", subdivs=gi_subdivs, depth=depth)
    s.plugin("RenderView", transform=demo_scene.look_at((0, 0, eye), (0, 0, 0), up=(0, 1, 0)), orthographic=True,
             orthographicWidth=2.0, use_scene_offset=False)
    grey = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.5, 0.5, 0.5)))
    plane = s.plugin("GeomInfinitePlane", origin=demo_scene.vec(0, 0, 0), normal=demo_scene.vec(0, 0, 1))
    s.plugin("Node", geometry=plane, material=grey, transform=demo_scene.translation(0, 0, 0))


def square(s, z, a, material, down=True):
    """A square of half side a at height z, its front down (or up)."""
    faces = gi_box.quad(0, 3, 2, 1) if down else gi_box.quad(0, 1, 2, 3)
    s.plugin("Node", geometry=gi_box.mesh(s, [(-a, -a, z), (a, -a, z), (a, a, z), (-a, a, z)], faces),
             material=material, transform=demo_scene.translation(0, 0, 0))


def render_with(builder, width=32, height=32, **options):
    with tempfile.TemporaryDirectory(prefix="nyra_through_") as folder:
        files, _, _ = demo_scene.render(folder, width=width, height=height, quiet=True,
                                        builder=lambda s, w, h: builder(s, w, h, **options))
        return read_pixels(files[1])[..., :3].mean(axis=2)


def under_a_light(s, width, height, between=None):
    """The floor under a visible rectangle light (2 x 2, facing down at z = 2) and, between them at
    z = 1, nothing, an invisible single-sided light turning its back to the floor, one of no light
    facing the floor, or a clear plane."""
    floor_scene(s, width, height)
    s.plugin("LightRectangle", transform=demo_scene.translation(0, 0, 2), u_size=1.0, v_size=1.0, intensity=2.0,
             subdivs=8, cutoffThreshold=0.0)
    if between == "invisible light":
        s.plugin("LightRectangle", transform=facing_up(1.0), u_size=1.0, v_size=1.0, intensity=2.0, invisible=True,
                 cutoffThreshold=0.0)
    elif between == "invisible light facing the floor":
        s.plugin("LightRectangle", transform=demo_scene.translation(0, 0, 1), u_size=1.0, v_size=1.0, intensity=0.0,
                 invisible=True)
    elif between == "clear plane":
        clear = s.plugin("MtlDiffuse", color=N.Color(0.5, 0.5, 0.5), transparency=N.Color(1.0, 1.0, 1.0))
        square(s, 1.0, 3.0, clear)


def under_the_sky(s, width, height, invisible=False):
    """The floor under a white sky and, at z = 1, a 20 x 20 invisible light of no light facing it or
    nothing: one bounce of brute-force GI, every sample taken."""
    floor_scene(s, width, height, sky=1.0, depth=1)
    s.plugin("SettingsDMCSampler", adaptive_amount=0.0, adaptive_threshold=0.0)
    if invisible:
        s.plugin("LightRectangle", transform=demo_scene.translation(0, 0, 1), u_size=10.0, v_size=10.0, intensity=0.0,
                 invisible=True)


def under_a_slab(s, width, height, invisible=False):
    """The floor under a white sky with a black slab at z = 2 hiding about half of it, seen through
    an invisible square (its back to the floor) or not: four camera rays a pixel, one GI ray each."""
    floor_scene(s, width, height, subdivs=2, sky=1.0, gi_subdivs=1)
    square(s, 2.0, 2.0, demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.0, 0.0, 0.0))))
    if invisible:
        s.plugin("LightRectangle", transform=facing_up(0.5), u_size=2.0, v_size=2.0, intensity=1.0, invisible=True)


def stacked(s, width, height, count=0, eye=1.5):
    """The floor lit by an omni light at z = 3 and GI, a small black square at z = 1.2 casting its
    shadow; `count` invisible lights of intensity 0 stacked between z = 0.5 and 0.9 over the whole
    view, their backs to the floor; the camera at z = eye."""
    floor_scene(s, width, height, eye=eye)
    s.plugin("LightOmni", transform=demo_scene.translation(0.3, 0.0, 3.0), intensity=9.0, decay=2.0, shadowRadius=0.0)
    square(s, 1.2, 0.3, demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.0, 0.0, 0.0))))
    for i in range(count):
        s.plugin("LightRectangle", transform=facing_up(0.5 + 0.4 * i / count), u_size=2.0, v_size=2.0, intensity=0.0,
                 invisible=True)


class PassingThroughTest(unittest.TestCase):
    def test_the_floor_under_a_light_sees_it_once_through_what_lies_between(self):
        # The ray behind the invisible light's back started anew, at the density of no ray: the
        # light above counted whole for it besides its own samples, and the floor came out 1.7
        # times as bright. An invisible light facing the floor answered its GI rays with no
        # transparency, which hid their share of the light above: 5 % dark. A clear plane's rays
        # went on alike.
        bare = float(render_with(under_a_light).mean())
        self.assertGreater(bare, 0.05)
        for between in ("invisible light", "invisible light facing the floor", "clear plane"):
            with self.subTest(between):
                seen = float(render_with(under_a_light, between=between).mean())
                self.assertLess(abs(seen / bare - 1.0), 0.01, (bare, seen))

    def test_an_invisible_light_facing_the_floor_hides_no_sky_from_its_gi_rays(self):
        # The floor of albedo 0.5 under a white sky is 0.5. The light's front answered the floor's GI
        # rays with its light (none) and no transparency: the floor read 0.004.
        for invisible in (False, True):
            with self.subTest(invisible=invisible):
                seen = float(render_with(under_the_sky, invisible=invisible).mean())
                self.assertLess(abs(seen / 0.5 - 1.0), 0.01, seen)

    def test_camera_samples_seen_through_an_invisible_square_keep_their_own_gi(self):
        # Behind the square every camera sample of a pixel restarted the sample sequence at its
        # start: the pixel's four took the same GI ray, and pixels spread twice as far.
        bare, seen = render_with(under_a_slab), render_with(under_a_slab, invisible=True)
        self.assertLess(abs(float(seen.mean()) / float(bare.mean()) - 1.0), 0.03, (bare.mean(), seen.mean()))
        self.assertGreater(float(bare.std()), 0.02)
        self.assertLess(abs(float(seen.std()) / float(bare.std()) - 1.0), 0.15, (bare.std(), seen.std()))

    def test_a_hundred_stacked_invisible_lights_change_no_pixel(self):
        # Past 64 surfaces a camera ray stopped black; a shadow ray stopped looking, and the
        # square's shadow went (seen from under the stack, where only shadow and GI rays pass it).
        for name, eye in (("seen through the stack", 1.5), ("seen from under it", 0.45)):
            with self.subTest(name):
                bare, seen = render_with(stacked, eye=eye), render_with(stacked, count=100, eye=eye)
                # The shadow is black (no sky, the square black), and larger than the square.
                square_pixels = (0.6 / 2.0 * bare.shape[1]) ** 2
                self.assertGreater(int((bare < 1e-6).sum()), 2 * square_pixels)
                self.assertEqual(float(numpy.abs(seen - bare).max()), 0.0)


def reflecting(s, width, height, light="LightMesh", floor="glossy", node=None, **values):
    """A glossy floor (or a mirror) seen from (-3, 0, 2) and, beyond the view, a light of half size
    0.5 at (3, 0, 2) facing the floor where the camera looks, which only the floor's reflections can
    show; nothing else lights the floor. node: the floor node's own values (its light list), each
    made of the scene and the light."""
    s.plugin("SettingsOutput", img_width=width, img_height=height)
    s.plugin("SettingsImageSampler", type=0, fixed_subdivs=2)
    s.plugin("SettingsRaycaster")
    s.plugin("SettingsEnvironment", bg_color=N.Color(0.0, 0.0, 0.0))
    s.plugin("RenderView", transform=demo_scene.look_at((-3, 0, 2), (0, 0, 0)), fov=0.6, use_scene_offset=False)
    if floor == "glossy":
        brdf = s.plugin("BRDFBlinn", color=N.Color(0.8, 0.8, 0.8), reflectionGlossiness=0.7, hilightGlossiness=0.7,
                        subdivs=16)
    else:
        brdf = s.plugin("BRDFMirror", color=N.Color(0.8, 0.8, 0.8))
    at, a = numpy.array([3.0, 0.0, 2.0]), 0.5
    values = dict(values, cutoffThreshold=0.0, intensity=4.0)
    if light == "LightMesh":
        d = -at / numpy.linalg.norm(at)
        u = numpy.array([0.0, 1.0, 0.0])
        v = numpy.cross(d, u)
        corners = [tuple(at + a * (i * u + j * v)) for i, j in ((-1, -1), (1, -1), (1, 1), (-1, 1))]
        made = s.plugin(light, geometry=gi_box.mesh(s, corners, gi_box.quad(0, 1, 2, 3)),
                        transform=demo_scene.translation(0, 0, 0), **values)
    elif light == "LightRectangle":
        made = s.plugin(light, transform=demo_scene.look_at(tuple(at), (0, 0, 0)), u_size=a, v_size=a, **values)
    else:
        made = s.plugin(light, transform=demo_scene.translation(*at), radius=a, **values)
    plane = s.plugin("GeomInfinitePlane", origin=demo_scene.vec(0, 0, 0), normal=demo_scene.vec(0, 0, 1))
    extra = {k: v(s, made) for k, v in (node or {}).items()}
    s.plugin("Node", geometry=plane, material=demo_scene.kelvan(s, brdf), transform=demo_scene.translation(0, 0, 0),
             **extra)


class ReflectionsTest(unittest.TestCase):
    def test_reflections_see_an_invisible_light(self):
        # Every ray passed an invisible light: a glossy floor lit through its BRDF's rays alone (the
        # light taking no samples) was black, and a mirror showed nothing of it. With samples, they
        # and the BRDF's rays share the highlight as for a visible light.
        cases = [(light, "glossy", subdivs) for light in ("LightMesh", "LightRectangle", "LightSphere")
                 for subdivs in (0, 8)]
        cases += [("LightMesh", "mirror", 8), ("LightSphere", "mirror", 8)]
        for light, floor, subdivs in cases:
            with self.subTest(light=light, floor=floor, subdivs=subdivs):
                seen = render_with(reflecting, light=light, floor=floor, subdivs=subdivs)
                hidden = render_with(reflecting, light=light, floor=floor, subdivs=subdivs, invisible=True)
                self.assertGreater(float(seen.mean()), 1e-3)
                self.assertLess(abs(float(hidden.mean()) / float(seen.mean()) - 1.0), 0.01,
                                (seen.mean(), hidden.mean()))

    def test_reflections_see_no_light_they_are_kept_from(self):
        # A light not in reflections, or not among the lights of the surface the reflection leaves,
        # is not in the mirror, visible or invisible (the light lists were not asked); one among
        # them is.
        other = {"lights": lambda s, light: [s.plugin("LightOmni", intensity=0.0)]}
        named = {"lights": lambda s, light: [light]}
        for invisible in (False, True):
            plain = render_with(reflecting, floor="mirror", invisible=invisible)
            self.assertGreater(float(plain.max()), 1.0)
            for what, values, shown in (("affectReflections off", {"affectReflections": False}, False),
                                        ("not in the mirror's light list", {"node": other}, False),
                                        ("in the mirror's light list", {"node": named}, True)):
                with self.subTest(what, invisible=invisible):
                    seen = render_with(reflecting, floor="mirror", invisible=invisible, **values)
                    self.assertEqual(float(numpy.abs(seen - plain).max()) if shown else float(seen.max()), 0.0)


if __name__ == "__main__":
    unittest.main()
