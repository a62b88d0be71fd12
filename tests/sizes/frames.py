"""What the image-size tests compare: images averaged down to a smaller size, the pixels a render
left as it found them, the light of an image against that of another, and a render cropped to a
render rectangle against the whole image's render."""
import os
import tempfile

import demo_scene
from image_files import read_pixels

# The few samples of the big renders: one camera ray a pixel, 2 x 2 GI rays; averaged down, a big
# image has as many samples a pixel of the small one as the demo's own settings give, or more.
FEW_SAMPLES = {"sampler": {"type": 0, "fixed_subdivs": 1}, "gi_subdivs": 2}

# The engines' render rectangles of a small image, each with the region [x0, x1) x [y0, y1) it
# renders: a width alone crops the columns, an edge without its extent reaches the image's far
# edge. The far edges lie off the engines' 16-pixel blocks.
RECTANGLE_IMAGE = (96, 64)
RECTANGLES = (
    ({"r_width": 40}, (0, 40, 0, 64)),
    ({"r_left": 56}, (56, 96, 0, 64)),
    ({"r_top": 40, "r_height": 16}, (0, 96, 40, 56)),
    ({"r_left": 40, "r_width": 40, "r_top": 16, "r_height": 24}, (40, 80, 16, 40)),
)


def render_demo(width, height, **values):
    """The demo scene (demo_scene.build with the values) rendered at width x height: its RGBA
    pixels and its log lines."""
    with tempfile.TemporaryDirectory(prefix="nyra_sizes_") as folder:
        files, _, lines = demo_scene.render(os.path.join(folder, "out"), width=width, height=height, quiet=True,
                                            builder=lambda s, w, h: demo_scene.build(s, w, h, **values))
        return read_pixels(files[1]), [line.strip() for line in lines]


def averaged(pixels, ky, kx=None):
    """Each ky x kx square of pixels (kx = ky unless given) averaged into one."""
    kx = kx or ky
    h, w, c = pixels.shape
    return pixels.reshape(h // ky, ky, w // kx, kx, c).mean(axis=(1, 3))


def unrendered(pixels):
    """The pixels that hold nothing, colour and alpha 0: those the render did not reach in a scene
    whose every pixel shows a surface (alpha 1) or the sky (its colour)."""
    return int((pixels.max(axis=2) == 0).sum())


def mean_light(pixels):
    return float(pixels[..., :3].mean())


def assert_same_light(test, image, reference, tolerance=0.02, block=None):
    """The image's mean colour within tolerance (relative) of the reference's, and with a block
    size each block's of that many pixels square too."""
    test.assertEqual(image.shape, reference.shape)
    r, e = mean_light(reference), mean_light(image)
    test.assertGreater(r, 0.01)
    test.assertLess(abs(e - r) / r, tolerance, (e, r))
    if block:
        h, w = reference.shape[:2]
        for y in range(0, h - block + 1, block):
            for x in range(0, w - block + 1, block):
                r = mean_light(reference[y:y + block, x:x + block])
                e = mean_light(image[y:y + block, x:x + block])
                test.assertLess(abs(e - r) / r, tolerance, (x, y, e, r))


def assert_crops(test, pixels, whole, x0, x1, y0, y1, tolerance=None, block=None):
    """Every pixel inside [x0, x1) x [y0, y1) rendered and every pixel outside untouched; inside,
    the whole image's render: pixel for pixel (tolerance None), else lit as it within tolerance,
    and with a block size each block's too (assert_same_light)."""
    inside = pixels[y0:y1, x0:x1]
    test.assertEqual(unrendered(inside), 0)
    outside = pixels.copy()
    outside[y0:y1, x0:x1] = 1.0
    test.assertEqual(unrendered(outside), pixels.shape[0] * pixels.shape[1] - inside.shape[0] * inside.shape[1])
    if tolerance is None:
        test.assertLess(abs(inside - whole[y0:y1, x0:x1]).max(), 1e-3)
    else:
        assert_same_light(test, inside, whole[y0:y1, x0:x1], tolerance, block)
