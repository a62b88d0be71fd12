"""The frame buffer window on a real X server (Xvfb): a script shows it during a render while it
polls is_render_finished with sleeps, and a screenshot of the window taken after the render holds,
at 1:1, the pixels of the PNG the script saved."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import OpenImageIO as oiio

from image_files import read_pixels

HERE = os.path.dirname(os.path.abspath(__file__))


@unittest.skipUnless(shutil.which("xvfb-run") and shutil.which("Xvfb"), "xvfb is not installed")
class ShownFrameBufferTest(unittest.TestCase):
    def test_the_window_shows_the_saved_image_and_the_polling_script_ends(self):
        out = tempfile.mkdtemp(prefix="nyra_screen_")
        self.addCleanup(shutil.rmtree, out, ignore_errors=True)
        env = dict(os.environ, QT_QPA_PLATFORM="xcb")
        run = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 640x480x24", sys.executable,
                              os.path.join(HERE, "shown_frame_buffer.py"), out],
                             env=env, capture_output=True, text=True, timeout=240)
        self.assertEqual(run.returncode, 0, run.stdout[-2000:] + run.stderr[-2000:])
        # The PNG's colours as stored, beside its alpha (the sky has alpha 0).
        raw = oiio.ImageSpec()
        raw.attribute("oiio:UnassociatedAlpha", 1)
        image = read_pixels(os.path.join(out, "render.png"), oiio.UINT8, raw)
        self.assertEqual(image.shape[:2], (72, 96))
        image = image[:, :, :3]
        window = read_pixels(os.path.join(out, "window.png"), oiio.UINT8)
        self.assertEqual(window.shape[:2], (72, 96), "the window has the image's size")
        window = window[:, :, :3]
        # The scene has detail everywhere: a shifted, scaled or half-painted window cannot match.
        self.assertGreater(len({tuple(p) for row in image for p in row}), 100)
        differing = int((image != window).any(axis=2).sum())
        self.assertEqual(differing, 0, "%d of %d pixels differ" % (differing, 96 * 72))


if __name__ == "__main__":
    unittest.main()
