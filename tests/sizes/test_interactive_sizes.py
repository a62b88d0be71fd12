"""The demo scene rendered by the interactive engine at 1920 x 1080 until its passes cover the
image: every pixel rendered, lit as the bucket renderer's image of the scene at 480 x 270. A render
rectangle crops the engine's render to it."""
import os
import tempfile
import time
import unittest

import OpenImageIO as oiio

import demo_scene
from frames import RECTANGLE_IMAGE, RECTANGLES, assert_crops, assert_same_light, averaged, render_demo, unrendered

BIG, SMALL = (1920, 1080), (480, 270)
# Passes shown before the test gives up on a whole image, and the time it waits for them.
PASSES, GIVE_UP_SECONDS = 4, 240.0
# The images a small render shows before the test takes its last: the first covers the image
# already, at hundreds of samples a pixel on an idle machine.
SMALL_PASSES = 2


def render_progressively(folder, width, height, passes, rectangle=None, whole=False):
    """The demo through the interactive engine at width x height with the render rectangle: the
    frame buffer's last image once it has shown `passes` images, or one whose pixels are all
    rendered where whole is set, or GIVE_UP_SECONDS passed; None when it showed none."""
    renderer, _, _ = demo_scene.prepare(width, height, quiet=True, builder=lambda s, w, h: (
        demo_scene.build_interactive(s, w, h, output=rectangle)))
    renderer.render()
    snapshot, shown, pixels = os.path.join(folder, "pass.exr"), 0, None
    end = time.monotonic() + GIVE_UP_SECONDS
    while time.monotonic() < end and shown < passes:
        if renderer.save_nfb_image(snapshot):
            image = oiio.ImageBuf(snapshot).get_pixels(oiio.FLOAT)
            if image.any() and (pixels is None or (image != pixels).any()):
                shown += 1
                pixels = image
                if whole and unrendered(pixels) == 0:
                    break
        time.sleep(0.05)
    renderer.cancel_render()
    return pixels


class InteractiveEngineSizesTest(unittest.TestCase):
    def test_the_passes_cover_the_whole_big_image(self):
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_rt_sizes_"))
        pixels = render_progressively(folder, *BIG, PASSES, whole=True)
        self.assertIsNotNone(pixels, "the frame buffer showed no pass")
        self.assertEqual(pixels.shape, (BIG[1], BIG[0], 4))
        self.assertEqual(unrendered(pixels), 0)
        # A few samples a pixel, averaged over 16 pixels and the image.
        reference, _ = render_demo(*SMALL)
        assert_same_light(self, averaged(pixels, BIG[0] // SMALL[0]), reference)


class InteractiveRectangleTest(unittest.TestCase):
    def test_the_engine_renders_the_rectangle_alone_as_the_whole_image_there(self):
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_rt_rectangles_"))
        whole = render_progressively(folder, *RECTANGLE_IMAGE, SMALL_PASSES)
        self.assertIsNotNone(whole, "the frame buffer showed no pass")
        self.assertEqual(unrendered(whole), 0)
        for rectangle, (x0, x1, y0, y1) in RECTANGLES:
            with self.subTest(rectangle=rectangle):
                pixels = render_progressively(folder, *RECTANGLE_IMAGE, SMALL_PASSES, rectangle)
                self.assertIsNotNone(pixels, "the frame buffer showed no pass")
                # Both progressive estimates: over blocks of 16 x 16 pixels within 0.4 per cent of
                # each other.
                assert_crops(self, pixels, whole, x0, x1, y0, y1, 0.02, block=16)


if __name__ == "__main__":
    unittest.main()
