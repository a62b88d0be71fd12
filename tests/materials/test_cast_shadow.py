"""A grey floor in a direct light, with a square hanging between the light and the floor whose
material casts a shadow or not: with cast_shadow 0 the floor is lit as if the square were not there
(a shadow ray passes it); with 1 the square's shadow darkens it."""
import unittest

import PyNyra

import demo_scene
import gi_box

N = PyNyra.NUtils
vec = demo_scene.vec
W, H = 24, 18


def build(scene, width, height, square):
    s = scene
    s.plugin("SettingsOutput", img_width=width, img_height=height)
    s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
    s.plugin("SettingsRaycaster")
    s.plugin("SettingsEnvironment", bg_color=N.Color(0.0, 0.0, 0.0))
    # Looking down at the floor from below the square, which hangs above the camera.
    s.plugin("RenderView", transform=demo_scene.look_at((0.0, -0.5, 2.0), (0.0, 0.0, 0.0)), fov=0.6,
             use_scene_offset=False)
    s.plugin("LightDirect", transform=demo_scene.look_at((0.3, 0.2, 10.0), (0.0, 0.0, 0.0)), intensity=1.0)
    grey = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.5, 0.5, 0.5)))
    plane = s.plugin("GeomInfinitePlane", origin=vec(0, 0, 0), normal=vec(0, 0, 1))
    s.plugin("Node", geometry=plane, material=grey, transform=demo_scene.translation(0, 0, 0))
    if square is not None:
        a, h = 5.0, 4.0
        corners = [(-a, -a, h), (a, -a, h), (a, a, h), (-a, a, h)]
        material = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.5, 0.5, 0.5)), cast_shadow=square)
        s.plugin("Node", geometry=gi_box.mesh(s, corners, gi_box.quad(0, 1, 2, 3)), material=material,
                 transform=demo_scene.translation(0, 0, 0))


def brightness(square):
    pixels, _, _ = gi_box.render(W, H, builder=lambda scene, w, h: build(scene, w, h, square))
    return float(pixels[..., :3].mean())


class CastShadowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        PyNyra.init_nyra("")

    def test_a_material_that_casts_no_shadow_lets_shadow_rays_pass(self):
        bare = brightness(None)
        self.assertGreater(bare, 0.05)
        self.assertAlmostEqual(brightness(False), bare, delta=1e-4 * bare)
        self.assertLess(brightness(True), 0.01 * bare)


if __name__ == "__main__":
    unittest.main()
