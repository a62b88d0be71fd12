"""The demo scene rendered by the interactive engine at 1920 x 1080 until its passes cover the
image: every pixel rendered, lit as the bucket renderer's image of the scene at 480 x 270. A render
rectangle crops the engine's render to it, a sample limit ends it with the image in the frame
buffer."""
import os
import tempfile
import time
import unittest

import demo_scene
import interactive_render
from frames import RECTANGLE_IMAGE, RECTANGLES, assert_crops, assert_same_light, averaged, render_demo, unrendered
from image_files import read_pixels

BIG, SMALL = (1920, 1080), (480, 270)
# Passes shown before the test gives up on a whole image, and the time it waits for them.
PASSES, GIVE_UP_SECONDS = 4, 240.0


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
            image = read_pixels(snapshot)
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


def render_to_limit(folder, samples, rectangle=None):
    """The demo through the interactive engine at RECTANGLE_IMAGE with the render rectangle, the
    engine ending its render at `samples` samples a pixel: the frame buffer's image once the render
    has ended (None when it did not end in time) and the sampling level its log reports."""
    pixels, lines = interactive_render.render_to_limit(
        folder, lambda s, w, h: demo_scene.build(s, w, h, output=rectangle), *RECTANGLE_IMAGE, samples)
    return pixels, [line for line in lines if line.startswith("Sampling level reached")]


class InteractiveRectangleTest(unittest.TestCase):
    def test_the_engine_renders_the_rectangle_alone_as_the_whole_image_there(self):
        # Each render ends at a sample limit, so that the estimates hold as many samples whatever
        # the machine's speed. The engine traces 4 samples a pixel a pass: a limit between passes
        # ends with the pass that reaches it.
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_rt_rectangles_"))
        whole, lines = render_to_limit(folder, 64)
        self.assertIsNotNone(whole, "the render did not end")
        self.assertEqual(lines, ["Sampling level reached: 64 samples per pixel"])
        self.assertEqual(unrendered(whole), 0)
        # (samples asked for, rectangle, its region, samples reached, tolerance over blocks of
        # 16 x 16 pixels against the whole image's render)
        cases = [(6, None, (0, RECTANGLE_IMAGE[0], 0, RECTANGLE_IMAGE[1]), 8, 0.02)]
        cases += [(64, rectangle, region, 64, 0.01) for rectangle, region in RECTANGLES]
        for samples, rectangle, (x0, x1, y0, y1), reached, tolerance in cases:
            with self.subTest(samples=samples, rectangle=rectangle):
                pixels, lines = render_to_limit(folder, samples, rectangle)
                self.assertIsNotNone(pixels, "the render did not end")
                self.assertEqual(lines, ["Sampling level reached: %d samples per pixel" % reached])
                # Every pixel of the region shown and none outside it.
                assert_crops(self, pixels, whole, x0, x1, y0, y1, tolerance, block=16)


if __name__ == "__main__":
    unittest.main()
