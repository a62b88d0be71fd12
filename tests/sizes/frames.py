"""What the image-size tests compare: images averaged down to a smaller size, the pixels a render
left as it found them, and the light of an image against that of another."""
import os
import tempfile

import OpenImageIO as oiio

import demo_scene

# The few samples of the big renders: one camera ray a pixel, 2 x 2 GI rays; averaged down, a big
# image has as many samples a pixel of the small one as the demo's own settings give, or more.
FEW_SAMPLES = {"sampler": {"type": 0, "fixed_subdivs": 1}, "gi_subdivs": 2}


def render_demo(width, height, **values):
    """The demo scene (demo_scene.build with the values) rendered at width x height: its RGBA
    pixels and its log lines."""
    with tempfile.TemporaryDirectory(prefix="nyra_sizes_") as folder:
        files, _, lines = demo_scene.render(os.path.join(folder, "out"), width=width, height=height, quiet=True,
                                            builder=lambda s, w, h: demo_scene.build(s, w, h, **values))
        return oiio.ImageBuf(files[1]).get_pixels(oiio.FLOAT), [line.strip() for line in lines]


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
