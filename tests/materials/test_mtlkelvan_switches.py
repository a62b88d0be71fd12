"""MtlKelvan's switches that hide a surface from some rays, on a grey floor in a direct light with a
red square hanging above it: with cast_shadow 0 the square (above the camera) lets the light's
shadow rays pass, so the floor is lit as if it were not there; with only_visible_in_secondary the
square (between the camera and the floor) is not seen, the floor behind it is."""
import unittest

import PyNyra

import demo_scene
import gi_box

N = PyNyra.NUtils
vec = demo_scene.vec
W, H = 24, 18


def build(scene, width, height, square):
    """square: None, or the height of the square and the values of its material."""
    s = scene
    s.plugin("SettingsOutput", img_width=width, img_height=height)
    s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
    s.plugin("SettingsRaycaster")
    s.plugin("SettingsEnvironment", bg_color=N.Color(0.0, 0.0, 0.0))
    # Looking down at the floor from 2 units above it.
    s.plugin("RenderView", transform=demo_scene.look_at((0.0, -0.5, 2.0), (0.0, 0.0, 0.0)), fov=0.6,
             use_scene_offset=False)
    s.plugin("LightDirect", transform=demo_scene.look_at((0.3, 0.2, 10.0), (0.0, 0.0, 0.0)), intensity=1.0)
    grey = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.5, 0.5, 0.5)))
    plane = s.plugin("GeomInfinitePlane", origin=vec(0, 0, 0), normal=vec(0, 0, 1))
    s.plugin("Node", geometry=plane, material=grey, transform=demo_scene.translation(0, 0, 0))
    if square is not None:
        h, values = square
        a = 5.0
        corners = [(-a, -a, h), (a, -a, h), (a, a, h), (-a, a, h)]
        material = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.9, 0.1, 0.1)), **values)
        s.plugin("Node", geometry=gi_box.mesh(s, corners, gi_box.quad(0, 1, 2, 3)), material=material,
                 transform=demo_scene.translation(0, 0, 0))


def image(square=None):
    """The image's mean colour and mean alpha."""
    pixels, _, _ = gi_box.render(W, H, builder=lambda scene, w, h: build(scene, w, h, square))
    return [float(c) for c in pixels[..., :3].mean(axis=(0, 1))], float(pixels[..., 3].mean())


class MtlKelvanSwitchesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        PyNyra.init_nyra("")
        cls.bare, alpha = image()
        assert min(cls.bare) > 0.05 and alpha == 1.0, (cls.bare, alpha)

    def assertBareFloor(self, seen):
        colour, alpha = seen
        for c, b in zip(colour, self.bare):
            self.assertAlmostEqual(c, b, delta=1e-4 * b)
        self.assertEqual(alpha, 1.0)

    def test_a_square_that_casts_no_shadow_lets_shadow_rays_pass(self):
        self.assertBareFloor(image((4.0, {"cast_shadow": False})))
        shadowed, _ = image((4.0, {"cast_shadow": True}))
        self.assertLess(max(shadowed), 0.01 * max(self.bare))

    def test_camera_rays_see_through_a_square_only_visible_in_secondary_rays(self):
        self.assertBareFloor(image((1.0, {"only_visible_in_secondary": True, "cast_shadow": False})))
        (r, g, b), alpha = image((1.0, {"only_visible_in_secondary": False, "cast_shadow": False}))
        self.assertGreater(r, 5 * g)  # the red square itself
        self.assertEqual(alpha, 1.0)


if __name__ == "__main__":
    unittest.main()
