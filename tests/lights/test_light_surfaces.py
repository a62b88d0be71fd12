"""What a ray sees where it meets an area light's own surface: an invisible light lets it through,
from either side, to what lies behind, so a camera looking up at a ceiling past a square mesh light
sees the ceiling."""
import os
import tempfile
import unittest

import OpenImageIO as oiio
import PyNyra

import demo_scene
import gi_box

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
        return oiio.ImageBuf(files[1]).get_pixels(oiio.FLOAT)[..., :3].mean(axis=2)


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


if __name__ == "__main__":
    unittest.main()
