"""The demo scene at 1920 x 1080 through each image sampler: every pixel rendered, and the image
averaged down to 480 x 270 lit as the sampler's own render at that size."""
import unittest

from frames import assert_same_light, averaged, render_demo, unrendered

BIG, SMALL = (1920, 1080), (480, 270)
# Each sampler with fewer samples for the big image than its defaults give the small one.
SAMPLERS = (
    ("fixed", {"type": 0, "fixed_subdivs": 1}, {"type": 0, "fixed_subdivs": 2}),
    ("adaptive DMC", {"type": 1, "dmc_minSubdivs": 1, "dmc_maxSubdivs": 2}, {"type": 1}),
    ("adaptive subdivision", {"type": 2, "subdivision_minRate": -1, "subdivision_maxRate": 0}, {"type": 2}),
)


class ImageSamplerSizesTest(unittest.TestCase):
    def test_each_sampler_renders_the_whole_big_image(self):
        for name, big, small in SAMPLERS:
            with self.subTest(sampler=name):
                pixels, _ = render_demo(*BIG, sampler=big, gi_subdivs=2)
                self.assertEqual(pixels.shape, (BIG[1], BIG[0], 4))
                self.assertEqual(unrendered(pixels), 0)
                reference, _ = render_demo(*SMALL, sampler=small)
                assert_same_light(self, averaged(pixels, BIG[0] // SMALL[0]), reference, block=30)


if __name__ == "__main__":
    unittest.main()
