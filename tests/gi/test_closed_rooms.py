"""Rooms made of separate meshes under a white GI environment: a closed cube of six square meshes
lets no light in, and the back floor corners of the box of examples/gi_box.py (its floor, its left
wall, its ceiling and its other walls are four meshes) read like the floor around them."""
import unittest

import PyNyra

import demo_scene
import gi_box

N = PyNyra.NUtils
WHITE_GI = {"bg_color": N.Color(0.0, 0.0, 0.0), "gi_color": N.Color(1.0, 1.0, 1.0)}
BRUTE = {"on": True, "primary_engine": 2, "secondary_engine": 2}


def sealed_cube(scene, width, height):
    """A cube from -1 to 1 of six square meshes, each its own node, no light, seen from inside, lit
    by brute-force GI of three bounces."""
    s = scene
    s.plugin("SettingsOutput", img_width=width, img_height=height)
    s.plugin("SettingsImageSampler", type=0, fixed_subdivs=2)
    s.plugin("SettingsRaycaster")
    s.plugin("SettingsEnvironment", **WHITE_GI)
    s.plugin("SettingsGI", **BRUTE)
    s.plugin("SettingsDMCGI", subdivs=8, depth=3)
    # Looking into the far corner (-1, 1, -1), which the view's middle holds.
    s.plugin("RenderView", transform=demo_scene.look_at((0.3, -0.7, 0.4), (-0.6, 0.9, -0.7)), fov=1.8,
             use_scene_offset=False)
    white = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.8, 0.8, 0.8)))
    c = [(-1, -1, -1), (1, -1, -1), (1, 1, -1), (-1, 1, -1), (-1, -1, 1), (1, -1, 1), (1, 1, 1), (-1, 1, 1)]
    for face in ((0, 1, 2, 3), (4, 7, 6, 5), (0, 4, 5, 1), (1, 5, 6, 2), (2, 6, 7, 3), (3, 7, 4, 0)):
        s.plugin("Node", geometry=gi_box.mesh(s, [c[i] for i in face], gi_box.quad(0, 1, 2, 3)), material=white,
                 transform=demo_scene.translation(0, 0, 0))


class ClosedRoomsTest(unittest.TestCase):
    def test_a_closed_cube_of_separate_meshes_lets_no_light_in(self):
        # Rays that left a face within the ray offset (1e-4) of the next one started past it and
        # left the cube: the brightest pixel read 0.08.
        pixels, _, _ = gi_box.render(96, 72, builder=sealed_cube)
        self.assertLess(float(pixels[..., :3].max()), 1e-3)

    def test_the_boxs_floor_corners_read_like_the_floor_around_them(self):
        # The sky lights the box through its opening only; the corners' rays passed through the
        # walls beside them and read 0.25 and 0.24 against at most 0.04 around.
        pixels, _, _ = gi_box.render(96, 72, environment=WHITE_GI, sun=0.0, gi=BRUTE,
                                     dmc_gi={"subdivs": 8, "depth": 3})
        grey = pixels[..., :3].mean(axis=2)
        for x, y in ((27, 34), (68, 34)):
            with self.subTest(x=x, y=y):
                around = [float(grey[y + dy, x + dx]) for dx, dy in ((-2, 0), (2, 0), (0, -2), (0, 2))]
                self.assertLess(float(grey[y, x]), 1.5 * max(around), around)


if __name__ == "__main__":
    unittest.main()
