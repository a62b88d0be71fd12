"""The output image a scene's SettingsOutput names (img_file, in img_dir, with the frame number when
asked for): written from the frame buffer when the render ends, not when it is cancelled, with a
line saying which happened."""
import os
import tempfile
import unittest

import PyNyra
from image_files import read_pixels
from test_render_values import PLUGIN_DIR, render


class OutputImageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        PyNyra.init_nyra("")

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.r = PyNyra.BasicNyraRenderer()
        self.assertTrue(self.r.load_library(os.path.join(PLUGIN_DIR, "nyra_*.so")))
        self.r.setup_nfb(None)

    def tearDown(self):
        self.dir.cleanup()

    def test_the_named_image_is_written_at_the_render_end(self):
        d = self.dir.name
        cases = (
            ({"img_file": os.path.join(d, "a.exr")}, "a.exr"),
            ({"img_file": "b.exr", "img_dir": os.path.join(d, "out")}, "out/b.exr"),
            ({"img_file": "c.exr", "img_dir": d, "img_file_needFrameNumber": 1, "frame_start": 7}, "c.0007.exr"),
        )
        os.mkdir(os.path.join(d, "out"))
        for output, written in cases:
            with self.subTest(written):
                lines, _ = render(self.r, {"SettingsOutput": output})
                path = os.path.join(d, written)
                self.assertIn('Output image written to "%s"' % path, lines)
                saved = os.path.join(d, "saved.exr")
                self.assertTrue(self.r.save_nfb_image(saved))
                self.assertEqual(read_pixels(path).tolist(), read_pixels(saved).tolist())
                self.assertGreater(read_pixels(path)[3][4][0], 0.0)  # the lit sphere, not an empty image

    def test_a_cancelled_or_unwritable_image_is_said_and_leaves_no_file(self):
        d = self.dir.name
        lines, _ = render(self.r, {"SettingsOutput": {"img_file": "a.exr", "img_dir": d},
                                   "SettingsImageSampler": {"fixed_subdivs": 256}}, cancel_at="Rendering image")
        self.assertIn('The render was cancelled: the output image "%s" is not written' % os.path.join(d, "a.exr"),
                      lines)
        lines, _ = render(self.r, {"SettingsOutput": {"img_file": os.path.join(d, "no", "b.exr")}})
        self.assertTrue(any(line.startswith('The output image "%s" is not written: ' % os.path.join(d, "no", "b.exr"))
                            for line in lines), lines)
        self.assertEqual(os.listdir(d), [])


if __name__ == "__main__":
    unittest.main()
