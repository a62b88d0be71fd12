"""The demo scene as the README's main command renders it: the objects lit, shadowed, reflected and
seen through the glass at chosen pixels, and the same image with one and with eight render threads
and with the render view's scene offset off."""
import functools
import os
import subprocess
import sys
import tempfile
import unittest

import demo_scene
from image_files import read_pixels

WIDTH, HEIGHT = 160, 120


def render(out, threads, use_scene_offset=True):
    builder = functools.partial(demo_scene.build, use_scene_offset=use_scene_offset)
    files, _, lines = demo_scene.render(out, threads=threads, width=WIDTH, height=HEIGHT, quiet=True,
                                        builder=builder)
    pixels = read_pixels(files[1])
    return files, pixels, lines


class DemoSceneTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        folder = cls.enterClassContext(tempfile.TemporaryDirectory(prefix="nyra_demo_"))
        cls.files, cls.one, cls.lines = render(os.path.join(folder, "one"), 1)
        _, cls.eight, _ = render(os.path.join(folder, "eight"), 8)
        _, cls.unshifted, _ = render(os.path.join(folder, "unshifted"), 1, use_scene_offset=False)

    def test_an_output_folder_that_cannot_be_made_fails_before_the_render(self):
        built = []
        with tempfile.NamedTemporaryFile() as plain:
            with self.assertRaises(OSError):
                demo_scene.render(os.path.join(plain.name, "out"), width=8, height=6, quiet=True,
                                  builder=lambda *args: built.append(args))
        self.assertEqual(built, [], "no scene is built for an output that cannot be written")

    def test_image_sizes_that_cannot_be_rendered_end_with_an_error(self):
        script = demo_scene.__file__
        out = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_demo_"))
        too_large = ["An image of 100000 x 100000 pixels does not fit in memory; nothing is rendered",
                     "demo_scene.py: the image could not be saved to %s: [saveImage] No image to save to \"%s\": "
                     "no render has drawn into the frame buffer"
                     % ((os.path.join(out, "demo.png"),) * 2)]
        cases = (
            # Zero and negative sides are refused before anything renders.
            (["--width", "0"], 2, ["argument --width: '0' is not a whole number above zero"]),
            (["--height", "-1"], 2, ["argument --height: '-1' is not a whole number above zero"]),
            # An image too large for memory ends the render with the core's error line, and the save
            # that follows says why it fails, quiet or not.
            (["--width", "100000", "--height", "100000"], 1, too_large),
            (["--width", "100000", "--height", "100000", "--quiet"], 1, too_large),
        )
        for args, code, texts in cases:
            with self.subTest(args=args):
                run = subprocess.run([sys.executable, script, "--out", out] + args,
                                     capture_output=True, text=True, timeout=120)
                self.assertEqual(run.returncode, code, run.stderr)
                for text in texts:
                    self.assertIn(text, run.stdout + run.stderr)
                self.assertNotIn("Traceback", run.stderr)
                self.assertEqual(os.listdir(out), [])

    def test_both_images_are_written(self):
        for f in self.files:
            self.assertGreater(os.path.getsize(f), 0, f)
        self.assertEqual(self.one.shape, (HEIGHT, WIDTH, 4))

    def test_one_and_eight_threads_give_the_same_image(self):
        self.assertLess(abs(self.one - self.eight).max(), 1e-3)

    def test_the_scene_offset_leaves_the_image_as_it_is(self):
        # Hit points computed in another scene space differ by their rounding, which can move a
        # light-cache point's count of samples across `min_paths_per_sample` (16): a pixel whose
        # look-up then passes over that point traces its bounce instead (one of 19,200 here, by
        # 0.008). Every other pixel is the same.
        differ = abs(self.one - self.unshifted).max(axis=2) > 1e-3
        self.assertLessEqual(int(differ.sum()), 4)
        self.assertLess(abs(self.one - self.unshifted).max(), 0.05)
        self.assertLess(abs(float(self.one.mean()) - float(self.unshifted.mean())), 1e-5)

    def test_the_objects_are_where_the_scene_puts_them(self):
        p = self.one
        box, pyramid, sky = p[55, 35], p[60, 130], p[5, 80]
        # The gold box, lit.
        self.assertGreater(box[0], 4 * box[2])
        self.assertGreater(box[1], 2 * box[2])
        # The mirror pyramid shows the sky at 0.85 of its brightness, opaque.
        for c, sky_value in enumerate((0.35, 0.45, 0.6)):
            self.assertAlmostEqual(float(pyramid[c]), 0.85 * sky_value, places=3)
        # The sky is the environment's colour, with no alpha.
        self.assertAlmostEqual(float(sky[2]), 0.6, places=4)
        self.assertEqual(float(sky[3]), 0.0)
        for y, x in ((55, 35), (60, 80), (60, 130), (110, 80)):
            self.assertEqual(float(p[y, x, 3]), 1.0, (x, y))

    def test_shadows_and_the_glass(self):
        p = self.one
        floor, shadow = p[100, 130], p[85, 80]
        self.assertLess(shadow[0], 0.5 * floor[0])
        # The shadow is lit by the sky through indirect light, bluish.
        self.assertGreater(float(shadow[2]), 0.15)
        self.assertGreater(float(shadow[2]), 1.3 * float(shadow[0]))
        # The clear glass sphere shows the world upside down: the grey floor sharp in its upper half,
        # the sky's own colour in its lower half.
        upper, lower = p[52, 80], p[73, 80]
        self.assertGreater(float(upper[0]), 0.4)
        # The floor is grey under the white lights; the sky's indirect light makes it a little bluer,
        # far less so than the sky itself.
        self.assertLess(float(upper[2] / upper[0]), 0.5 * (1.0 + 0.6 / 0.35))
        self.assertGreaterEqual(float(upper[2]), float(upper[0]))
        for c, sky_value in enumerate((0.35, 0.45, 0.6)):
            self.assertAlmostEqual(float(lower[c]), sky_value, places=3)

    def test_the_z_depth_channel_is_saved_beside_the_image(self):
        depth_file = self.files[1][:-len(".exr")] + ".ZDepth.exr"
        depth = read_pixels(depth_file)
        self.assertEqual(depth.shape[:2], (HEIGHT, WIDTH))
        # Black at 4 units from the camera, white at 16: the near floor is darker than the far floor.
        self.assertLess(float(depth[115, 80, 0]), float(depth[50, 10, 0]))
        self.assertGreater(float(depth[115, 80, 0]), 0.0)

    def test_the_progress_reaches_the_terminal_callback(self):
        self.assertTrue(any("Rendering image 160 x 120" in line for line in self.lines), self.lines)
        self.assertIn("GI on: primary engine brute force, secondary engine light cache, depth 100",
                      [line.strip() for line in self.lines])


if __name__ == "__main__":
    unittest.main()
