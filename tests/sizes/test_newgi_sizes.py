"""The demo scene through the NewGI engine's three modes at sizes beyond 640 x 480: every pixel
rendered, and the image averaged down lit as the mode's own small render. The engine traces 200
paths a pixel, so the preview and the bidirectional mode render a band of the width users render
(1280 x 16), light tracing, whose paths are cheap, a whole frame."""
import os
import unittest

import demo_scene
import gi_box
from frames import assert_same_light, averaged, unrendered

MODES = (
    # mode (NYRA_NEWGI_MODE), big size, small size
    ("preview", "0", (1280, 16), (320, 4)),
    ("light tracing", "1", (800, 600), (400, 300)),
    ("bidirectional", "2", (1280, 16), (320, 4)),
)


def with_engine(scene, width, height):
    demo_scene.build(scene, width, height)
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


if __name__ == "__main__":
    unittest.main()
