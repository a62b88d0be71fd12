"""The frame stamp (SettingsOutput's frame_stamp_enabled and frame_stamp_text) in the frame
buffer's image: a render of the sky alone, the stamp's strip along its bottom."""
import unittest

import numpy
import PyNyra

import demo_scene
import gi_box

N = PyNyra.NUtils
W, H = 32, 24
SKY = (0.2, 0.4, 0.6)


def sky(s, width, height, **output):
    s.plugin("SettingsOutput", img_width=width, img_height=height, **output)
    s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
    s.plugin("SettingsRaycaster")
    s.plugin("SettingsEnvironment", bg_color=N.Color(*SKY))
    s.plugin("RenderView", transform=demo_scene.look_at((0, 0, 1), (0, 0, 0), up=(0, 1, 0)), orthographic=True,
             orthographicWidth=2.0, use_scene_offset=False)


def render(**output):
    pixels, _, _ = gi_box.render(W, H, builder=lambda s, w, h: sky(s, w, h, **output))
    return pixels


class FrameStampTest(unittest.TestCase):
    def test_the_stamp_is_a_strip_of_white_text_on_black_along_the_bottom(self):
        # The text's rows (8 a line, 10 more for each wrap) and 2 above and below them; a text that
        # wraps past the image's height covers it all from its first line.
        cases = (
            ({"frame_stamp_enabled": False, "frame_stamp_text": "12"}, 0),
            ({"frame_stamp_enabled": True, "frame_stamp_text": ""}, 0),
            ({"frame_stamp_enabled": True, "frame_stamp_text": "12"}, 12),
            ({"frame_stamp_enabled": True, "frame_stamp_text": "Frame 12 of the night"}, H),
        )
        for output, strip in cases:
            with self.subTest(**output):
                image = render(**output)
                top = H - strip
                numpy.testing.assert_allclose(image[:top, :, :3], numpy.broadcast_to(SKY, (top, W, 3)), atol=1e-6)
                if not strip:
                    continue
                stamp = image[top:]
                numpy.testing.assert_array_equal(stamp[..., 3], 1.0)
                # Ink is white, the rest black, every pixel grey.
                self.assertEqual(sorted(set(stamp[..., :3].ravel().tolist())), [0.0, 1.0])
                numpy.testing.assert_array_equal(stamp[..., 0], stamp[..., 1])
                numpy.testing.assert_array_equal(stamp[..., 0], stamp[..., 2])
                # Margins of 2 at the top, left and (when the strip fits) bottom of the strip; the
                # text's ink inside.
                for margin in (stamp[:2], stamp[:, :2]) + ((stamp[-2:],) if strip < H else ()):
                    numpy.testing.assert_array_equal(margin[..., :3], 0.0)
                self.assertGreater(int(stamp[2:10, 2:, 0].sum()), 0)


if __name__ == "__main__":
    unittest.main()
