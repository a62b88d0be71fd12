"""A glass ball seen against the sky through a window that holds an invisible rectangle portal, under
an invisible dome: with the glass's alpha taken from its refractions (affect_alpha) the ball takes
the alpha its refracted rays see, the sky's 0, as the camera's rays beside it do; the portal those
rays meet beyond the ball gives them what lies beyond it, not an opaque alpha."""
import tempfile
import unittest

import PyNyra

import demo_scene
from image_files import read_pixels

N = PyNyra.NUtils
W = H = 32
# The ball's middle, well inside its rim, and the sky beside it.
BALL = (slice(13, 19), slice(13, 19))
SKY = (slice(0, 4), slice(0, 4))


def build(scene, width, height, glass, affect_alpha, portal):
    s = scene
    s.plugin("SettingsOutput", img_width=width, img_height=height)
    s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
    s.plugin("SettingsRaycaster")
    s.plugin("SettingsEnvironment", bg_color=N.Color(0.5, 0.5, 0.5))
    # Looking up from the origin: the ball at z = 1.5, the window at z = 2.5 beyond it.
    s.plugin("RenderView", transform=demo_scene.look_at((0, 0, 0), (0, 0, 1), (0, 1, 0)), fov=0.6,
             use_scene_offset=False)
    s.plugin("LightDome", color=N.Color(1.0, 1.0, 1.0), intensity=1.0, invisible=True, subdivs=4)
    if portal:
        # Facing down into the room (its -z), as large as what the camera sees at its height.
        s.plugin("LightRectangle", transform=demo_scene.translation(0, 0, 2.5), u_size=1.0, v_size=1.0,
                 lightPortal=1, invisible=True, subdivs=4)
    values = {"color": N.Color(1.0, 1.0, 1.0), "ior": 1.5, "affect_alpha": affect_alpha}
    if glass == "BRDFRefraction":
        values["glossiness"] = 1.0
    brdf = s.plugin(glass, **values)
    s.plugin("Node", geometry=s.plugin("GeomSphere", radius=0.3, subdivs=32), material=demo_scene.kelvan(s, brdf),
             transform=demo_scene.translation(0, 0, 1.5))


def alpha(**case):
    with tempfile.TemporaryDirectory(prefix="nyra_glass_alpha_") as folder:
        files, _, _ = demo_scene.render(folder, width=W, height=H, quiet=True,
                                        builder=lambda s, w, h: build(s, w, h, **case))
        pixels = read_pixels(files[1])
        return float(pixels[BALL][..., 3].max()), float(pixels[SKY][..., 3].max())


class GlassAlphaThroughAPortalTest(unittest.TestCase):
    def test_the_glass_takes_the_alpha_of_the_sky_it_shows(self):
        for glass in ("BRDFGlass", "BRDFRefraction"):
            for portal in (False, True):
                with self.subTest(glass=glass, portal=portal):
                    ball, sky = alpha(glass=glass, affect_alpha=1, portal=portal)
                    self.assertEqual(sky, 0.0)
                    # The portal gave the refracted rays it met an alpha of 1 (and the frosted
                    # glass's ray gave the ball's far side its own).
                    self.assertLess(ball, 0.01)
        # Without affect_alpha the glass is opaque in the alpha.
        ball, _ = alpha(glass="BRDFGlass", affect_alpha=0, portal=True)
        self.assertGreater(ball, 0.99)


if __name__ == "__main__":
    unittest.main()
