"""The rectangle light rendered through PyNyra, against a mesh light on the same square: a diffuse
floor 2 units below either, seen straight down by an orthographic camera just below the light, is
lit alike; the ceiling
behind the rectangle stays dark unless both sides emit; a ball casts its shadow; a mirror floor
shows the square."""
import os
import tempfile
import unittest

import numpy

import demo_scene
from image_files import read_pixels

N = demo_scene.N
vec = demo_scene.vec
W = H = 64
# The camera's view: 6 x 6 units, so a unit square covers (64 / 6)^2 pixels.
VIEW = 6.0
INTENSITY = 5.0
# The square: 1 x 1 at height 2 around the z axis, facing down.
SIDE, HEIGHT = 1.0, 2.0


def camera(scene, z, up):
    """Looking straight down from z (up: straight up from z) over the view."""
    target = (0.0, 0.0, z + (1.0 if up else -1.0))
    scene.plugin("RenderView", transform=demo_scene.look_at((0.0, 0.0, z), target, up=(0.0, 1.0, 0.0)),
                 orthographic=True, orthographicWidth=VIEW, use_scene_offset=False)


def square_light(scene, kind, **values):
    values = dict(dict(intensity=INTENSITY, subdivs=8, cutoffThreshold=0.0), **values)
    at = demo_scene.translation(0.0, 0.0, HEIGHT)
    if kind == "rectangle":
        scene.plugin("LightRectangle", transform=at, u_size=SIDE / 2, v_size=SIDE / 2, **values)
        return
    h = SIDE / 2
    # Wound so that its normal faces down, as the rectangle emits.
    square = scene.plugin("GeomStaticMesh", vertices=("vector", [(-h, -h, 0), (h, -h, 0), (h, h, 0), (-h, h, 0)]),
                          faces=("integer", [0, 2, 1, 0, 3, 2]))
    scene.plugin("LightMesh", geometry=square, transform=at, **values)


def build(kind, ceiling=False, ball=False, mirror=False, **light):
    def builder(scene, width, height):
        s = scene
        s.plugin("SettingsOutput", img_width=width, img_height=height)
        s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
        s.plugin("SettingsRaycaster")
        s.plugin("SettingsEnvironment", bg_color=N.Color(0.0, 0.0, 0.0))
        square_light(s, kind, **light)
        if mirror:
            material = demo_scene.kelvan(s, s.plugin("BRDFMirror", color=N.Color(1.0, 1.0, 1.0)))
        else:
            material = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.5, 0.5, 0.5)))
        # The floor 2 below the light, or the ceiling 2 above it, seen from beside the light.
        if ceiling:
            camera(s, HEIGHT + 0.1, up=True)
            plane = s.plugin("GeomInfinitePlane", origin=vec(0, 0, 0), normal=vec(0, 0, -1))
            s.plugin("Node", geometry=plane, material=material, transform=demo_scene.translation(0, 0, 2 * HEIGHT))
        else:
            camera(s, HEIGHT - 0.1, up=False)
            plane = s.plugin("GeomInfinitePlane", origin=vec(0, 0, 0), normal=vec(0, 0, 1))
            s.plugin("Node", geometry=plane, material=material, transform=demo_scene.translation(0, 0, 0))
        if ball:
            grey = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.5, 0.5, 0.5)))
            sphere = s.plugin("GeomSphere", radius=0.3, subdivs=32)
            s.plugin("Node", geometry=sphere, material=grey, transform=demo_scene.translation(0.6, 0.0, 1.0))
    return builder


def pixel(x, y):
    """The pixel (row, column) that sees the point (x, y) of the plane the camera looks at."""
    return int((0.5 - y / VIEW) * H), int((x / VIEW + 0.5) * W)


class RectangleLightTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = cls.enterClassContext(tempfile.TemporaryDirectory(prefix="nyra_rectangle_"))
        cls.count = 0

    def render(self, kind, **options):
        RectangleLightTest.count += 1
        files, _, _ = demo_scene.render(os.path.join(self.folder, str(self.count)), width=W, height=H, quiet=True,
                                        builder=build(kind, **options))
        return read_pixels(files[1])[..., :3].mean(axis=2)

    def test_it_lights_the_floor_as_a_mesh_light_on_the_same_square(self):
        rectangle, mesh = self.render("rectangle"), self.render("mesh")
        self.assertGreater(float(mesh.mean()), 0.01)
        self.assertAlmostEqual(float(rectangle.mean()) / float(mesh.mean()), 1.0, delta=0.03)
        # Under the square's middle the floor sees the whole square.
        row, column = pixel(0.0, 0.0)
        self.assertAlmostEqual(float(rectangle[row, column]) / float(mesh[row, column]), 1.0, delta=0.05)

    def test_the_ceiling_behind_it_is_lit_only_when_both_sides_emit(self):
        self.assertEqual(float(self.render("rectangle", ceiling=True).max()), 0.0)
        both = self.render("rectangle", ceiling=True, doubleSided=True)
        floor = self.render("rectangle", doubleSided=True)
        # The ceiling is to the back what the floor is to the front.
        self.assertAlmostEqual(float(both.mean()) / float(floor.mean()), 1.0, delta=0.03)

    def test_a_ball_under_it_casts_its_shadow(self):
        lit, shaded = self.render("rectangle"), self.render("rectangle", ball=True)
        # The ball at (0.6, 0, 1) hides the square's middle from the floor at (1.2, 0, 0).
        row, column = pixel(1.2, 0.0)
        self.assertLess(float(shaded[row, column]), 0.3 * float(lit[row, column]))
        # The other side of the floor keeps its light.
        row, column = pixel(-1.2, 0.0)
        self.assertAlmostEqual(float(shaded[row, column]) / float(lit[row, column]), 1.0, delta=0.05)

    def test_a_mirror_floor_shows_the_square(self):
        seen = self.render("rectangle", mirror=True)
        # The reflected square: its radiance where the camera sees it in the mirror, over the pixels
        # whose centres the square covers (give or take a row or column), nothing around it.
        row, column = pixel(0.0, 0.0)
        self.assertAlmostEqual(float(seen[row, column]), INTENSITY, delta=0.02 * INTENSITY)
        centres = (numpy.arange(W) + 0.5) / W * VIEW - VIEW / 2
        side = int((abs(centres) <= SIDE / 2).sum())
        self.assertLessEqual(abs(int((seen > 0.5 * INTENSITY).sum()) - side * side), 2 * side)
        self.assertEqual(float(seen[pixel(2.0, 2.0)]), 0.0)
        self.assertEqual(float(self.render("rectangle", mirror=True, affectReflections=False).max()), 0.0)


if __name__ == "__main__":
    unittest.main()
