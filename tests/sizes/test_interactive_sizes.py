"""The demo scene rendered by the interactive engine at 1920 x 1080 until its passes cover the
image: every pixel rendered, lit as the bucket renderer's image of the scene at 480 x 270."""
import os
import tempfile
import time
import unittest

import OpenImageIO as oiio

import demo_scene
from frames import assert_same_light, averaged, render_demo, unrendered

BIG, SMALL = (1920, 1080), (480, 270)
# Passes shown before the test gives up on a whole image, and the time it waits for them.
PASSES, GIVE_UP_SECONDS = 4, 240.0


class InteractiveEngineSizesTest(unittest.TestCase):
    def test_the_passes_cover_the_whole_big_image(self):
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_rt_sizes_"))
        renderer, scene, _ = demo_scene.prepare(*BIG, quiet=True, builder=demo_scene.build_interactive)
        renderer.render()
        snapshot, shown, pixels = os.path.join(folder, "pass.exr"), 0, None
        end = time.monotonic() + GIVE_UP_SECONDS
        while time.monotonic() < end and shown < PASSES:
            if renderer.save_nfb_image(snapshot):
                image = oiio.ImageBuf(snapshot).get_pixels(oiio.FLOAT)
                if image.any() and (pixels is None or (image != pixels).any()):
                    shown += 1
                    pixels = image
                    if unrendered(pixels) == 0:
                        break
            time.sleep(0.05)
        renderer.cancel_render()
        self.assertIsNotNone(pixels, "the frame buffer showed no pass")
        self.assertEqual(pixels.shape, (BIG[1], BIG[0], 4))
        self.assertEqual(unrendered(pixels), 0)
        # A few samples a pixel, averaged over 16 pixels and the image.
        reference, _ = render_demo(*SMALL)
        assert_same_light(self, averaged(pixels, BIG[0] // SMALL[0]), reference)


if __name__ == "__main__":
    unittest.main()
