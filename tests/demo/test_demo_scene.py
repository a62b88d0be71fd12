"""The demo scene as the README's main command renders it: the objects lit, shadowed, reflected and
seen through the glass at chosen pixels, and the same image with one and with eight render threads."""
import os
import tempfile
import unittest

import OpenImageIO as oiio

import demo_scene

WIDTH, HEIGHT = 160, 120


def render(threads):
    out = tempfile.mkdtemp(prefix="nyra_demo_")
    files, _, lines = demo_scene.render(out, threads=threads, width=WIDTH, height=HEIGHT, quiet=True)
    pixels = oiio.ImageBuf(files[1]).get_pixels(oiio.FLOAT)
    return files, pixels, lines


class DemoSceneTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files, cls.one, cls.lines = render(1)
        _, cls.eight, _ = render(8)

    def test_both_images_are_written(self):
        for f in self.files:
            self.assertGreater(os.path.getsize(f), 0, f)
        self.assertEqual(self.one.shape, (HEIGHT, WIDTH, 4))

    def test_one_and_eight_threads_give_the_same_image(self):
        self.assertLess(abs(self.one - self.eight).max(), 1e-3)

    def test_the_objects_are_where_the_scene_puts_them(self):
        p = self.one
        box, pyramid, sky = p[62, 57], p[66, 102], p[10, 80]
        # The gold box, lit.
        self.assertGreater(box[0], 4 * box[2])
        self.assertGreater(box[1], 2 * box[2])
        # The mirror pyramid shows the sky at 0.85 of its brightness, opaque.
        for c, sky_value in enumerate((0.35, 0.45, 0.6)):
            self.assertAlmostEqual(float(pyramid[c]), 0.85 * sky_value, places=3)
        # The sky is the environment's colour, with no alpha.
        self.assertAlmostEqual(float(sky[2]), 0.6, places=4)
        self.assertEqual(float(sky[3]), 0.0)
        for y, x in ((62, 57), (65, 80), (66, 102), (110, 80)):
            self.assertEqual(float(p[y, x, 3]), 1.0, (x, y))

    def test_shadows_and_the_glass(self):
        p = self.one
        floor, shadow = p[90, 130], p[77, 88]
        self.assertLess(shadow[0], 0.5 * floor[0])
        # Through the glass sphere the floor and the sky mix: neither the sky's colour nor black.
        glass = p[65, 80]
        self.assertGreater(float(glass[:3].sum()), 0.3)
        self.assertGreater(abs(float(glass[2]) - 0.6), 0.05)

    def test_the_z_depth_channel_is_saved_beside_the_image(self):
        depth_file = self.files[1][:-len(".exr")] + ".ZDepth.exr"
        depth = oiio.ImageBuf(depth_file).get_pixels(oiio.FLOAT)
        self.assertEqual(depth.shape[:2], (HEIGHT, WIDTH))
        # Black at 4 units from the camera, white at 16: the near floor is darker than the far floor.
        self.assertLess(float(depth[115, 80, 0]), float(depth[70, 130, 0]))
        self.assertGreater(float(depth[115, 80, 0]), 0.0)

    def test_the_progress_reaches_the_terminal_callback(self):
        self.assertTrue(any("Rendering image 160 x 120" in line for line in self.lines), self.lines)


if __name__ == "__main__":
    unittest.main()
