"""The demo scene through the NewGI engine's three modes at sizes beyond 640 x 480: every pixel
rendered, and the image averaged down lit as the mode's own small render. The engine traces 200
paths a pixel, so the preview and the bidirectional mode render a band of the width users render
(1280 x 16), light tracing, whose paths are cheap, a whole frame. A render rectangle crops each
mode's render to it."""
import os
import unittest

import demo_scene
import gi_box
from frames import RECTANGLE_IMAGE, RECTANGLES, assert_crops, assert_same_light, averaged, unrendered

MODES = (
    # mode (NYRA_NEWGI_MODE), big size, small size
    ("preview", "0", (1280, 16), (320, 4)),
    ("light tracing", "1", (800, 600), (400, 300)),
    ("bidirectional", "2", (1280, 16), (320, 4)),
)


def with_engine(scene, width, height, output=None):
    demo_scene.build(scene, width, height, output=output)
    scene.plugin("NewGI")


class NewGISizesTest(unittest.TestCase):
    def tearDown(self):
        os.environ.pop("NYRA_NEWGI_MODE", None)

    def test_each_mode_renders_the_whole_image(self):
        for name, mode, big, small in MODES:
            with self.subTest(mode=name):
                os.environ["NYRA_NEWGI_MODE"] = mode
                pixels, _, lines = gi_box.render(*big, builder=with_engine)
                self.assertEqual(pixels.shape, (big[1], big[0], 4))
                # The engine paints every pixel it renders opaque.
                self.assertEqual(unrendered(pixels), 0)
                reference, _, _ = gi_box.render(*small, builder=with_engine)
                assert_same_light(self, averaged(pixels, big[0] // small[0]), reference)


class NewGIRectangleTest(unittest.TestCase):
    # mode, its NYRA_NEWGI_MODE, how its rectangle's pixels match the whole image's: light tracing
    # traces the whole image's paths, so pixel for pixel; the preview samples a pixel by the regions
    # its worker rendered before, and the bidirectional mode joins the rectangle's visits to their
    # own light subpaths alone, so within noise: over blocks of 16 x 16 pixels the preview's spread
    # is below 0.3 per cent, the bidirectional mode's below 0.8.
    MODES = (
        ("preview", "0", 0.02),
        ("light tracing", "1", None),
        ("bidirectional", "2", 0.02),
    )

    def tearDown(self):
        os.environ.pop("NYRA_NEWGI_MODE", None)

    def test_each_mode_renders_the_rectangle_alone_as_the_whole_image_there(self):
        for name, mode, tolerance in self.MODES:
            os.environ["NYRA_NEWGI_MODE"] = mode
            whole, _, _ = gi_box.render(*RECTANGLE_IMAGE, builder=with_engine)
            for rectangle, (x0, x1, y0, y1) in RECTANGLES:
                with self.subTest(mode=name, rectangle=rectangle):
                    pixels, _, _ = gi_box.render(*RECTANGLE_IMAGE, builder=with_engine, output=rectangle)
                    assert_crops(self, pixels, whole, x0, x1, y0, y1, tolerance, block=16)


if __name__ == "__main__":
    unittest.main()
