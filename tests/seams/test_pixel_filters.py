"""The pixel filters across pixels: a lit line one pixel wide over a black floor, seen straight down,
spreads into its neighbours by the kernel's integral over the line's pixel (of its whole within the
pixels a sample weighs in), and a row keeps the line's energy; the box of a pixel's width and no
filter keep it in its pixel. Colour channels spread as the image does, the id channel does not.
The image is the same whatever the bucket size and the thread count. With one camera ray a pixel
the demo scene's image and colour channel are the unfiltered ones convolved with the kernel at the
pixels' offsets, over the pixels past the image's edges too; its depth, normals and ids are the
unfiltered ones, its alpha within 0 and 1, and a render rectangle keeps the whole image's pixels."""
import math
import os
import tempfile
import unittest

import numpy as np

import demo_scene
import gi_box
import seam_grid as grid
from image_files import read_pixels

WIDTH, HEIGHT = 24, 8
LINE = 12  # the lit column
SUBDIVS = 8  # of the fixed grid: the kernel's integral by its cells' centres
LINE_ID = 5


def gaussian(size):
    sigma = 0.25 * size
    return lambda x, y: np.exp(-(x * x + y * y) / (2.0 * sigma * sigma)), 0.5 * size


def lanczos(size):
    r = 0.5 * size

    def f(x, y):
        d = np.sqrt(x * x + y * y) / r * math.pi
        return np.where(d <= math.pi, np.sinc(d / math.pi), 0.0)
    return f, r


def catmull_rom():
    def f(x, y):
        t = np.sqrt(x * x + y * y)
        return np.where(t < 1.0, 0.5 * (t * t * (3.0 * t - 5.0) + 2.0),
                        np.where(t < 2.0, 0.5 * (t * ((5.0 - t) * t - 8.0) + 4.0), 0.0))
    return f, 2.0


def box(size):
    r = 0.5 * size
    return lambda x, y: ((x >= -r) & (x < r) & (y >= -r) & (y < r)).astype(float), r


# name: (plug-in and its parameters or None, the kernel and its radius, or None: no spread)
FILTERS = {
    "no filter": (None, None),
    "FilterBox, size 1": (("FilterBox", {"size": 1.0}), None),
    "FilterBox, size 1.5": (("FilterBox", {"size": 1.5}), box(1.5)),
    "FilterGaussian": (("FilterGaussian", {}), gaussian(3.0)),
    "FilterLanczos, size 2": (("FilterLanczos", {"size": 2.0}), lanczos(2.0)),
    "FilterLanczos, size 3": (("FilterLanczos", {"size": 3.0}), lanczos(3.0)),
}


def spread(kernel, j, points=256):
    """The share of the pixels within a sample's reach that the line's pixel weighs in the pixel j
    columns from it: the kernel's integral over the line's pixel over its integral over them."""
    f, radius = kernel
    reach = math.ceil(radius - 0.5)
    t = (np.arange(points * (2 * reach + 1)) + 0.5) / points - (reach + 0.5)
    x, y = np.meshgrid(t, t)
    w = f(x, y)
    inside = (x >= -j - 0.5) & (x < -j + 0.5)
    return float(w[inside].sum() / w.sum())


def line_scene(filter_spec, sampler, light="direct", buckets=None, channels=False):
    def add(s, mode, folder):
        if filter_spec:
            s.plugin(filter_spec[0], **filter_spec[1])
        if buckets:
            s.plugin("SettingsRegionsGenerator", xc=buckets[0], yc=buckets[0], seqtype=buckets[1])
        if channels:
            s.plugin("SettingsRenderChannels")
            s.plugin("RenderChannelNodeID", name="ids")
        s.floor = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=grid.color(0.0)))
        step = grid.VIEW / s.width
        x0 = -grid.VIEW / 2 + LINE * step
        vertices = [(x0, -grid.VIEW, grid.STRIP_Z), (x0 + step, -grid.VIEW, grid.STRIP_Z),
                    (x0 + step, grid.VIEW, grid.STRIP_Z), (x0, grid.VIEW, grid.STRIP_Z)]
        lit = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=grid.color(grid.ALBEDO)))
        s.plugin("Node", geometry=gi_box.mesh(s, vertices, gi_box.quad(0, 1, 2, 3)), material=lit,
                 transform=demo_scene.translation(0, 0, 0), objectID=LINE_ID)
        if channels:
            # The light's whole light in a colour channel.
            s.plugin("LightDirect", transform=grid.toward((0, 0, 1)), intensity=1.0, shadowRadius=0.0,
                     channels=[s.plugin("RenderChannelColor", name="light", alias=1000)])
        else:
            (grid.sphere if light == "sphere" else grid.direct)(s, "visible", folder)

    def build(s, w, h):
        s.width = w
        grid.build(s, w, h, add, "visible", None, {}, sampler, None)
    return build


def render(build, width=WIDTH, height=HEIGHT, threads=0):
    pixels, _, _ = gi_box.render(width, height, threads=threads, builder=build)
    return pixels[..., :3].mean(axis=2).astype(float)


class LineTest(unittest.TestCase):
    def test_a_line_spreads_into_its_neighbours_by_the_kernel(self):
        # Each pixel weighed only its own samples: every filter gave the line's pixels alone.
        sampler = {"type": 0, "fixed_subdivs": SUBDIVS}
        plain = render(line_scene(None, sampler)).mean(axis=0)
        value = plain[LINE]
        self.assertGreater(value, 0.05)
        for name, (spec, kernel) in FILTERS.items():
            with self.subTest(name):
                row = render(line_scene(spec, sampler)).mean(axis=0)
                # The row keeps the line's energy.
                self.assertAlmostEqual(row.sum() / value, 1.0, delta=1e-4)
                for j in range(1, 4):
                    for side in (-1, 1):
                        got = row[LINE + side * j] / value
                        want = spread(kernel, j) if kernel else 0.0
                        self.assertAlmostEqual(got, want, delta=0.01 * max(want, 0.02), msg="%d columns off" % (
                            side * j))
                if kernel:
                    self.assertGreater(row[LINE + 1] / value, 0.05)

    def test_colour_channels_spread_as_the_image_and_the_id_channel_does_not(self):
        sampler = {"type": 0, "fixed_subdivs": 4}
        with tempfile.TemporaryDirectory(prefix="nyra_filters_") as folder:
            demo_scene.render(folder, width=WIDTH, height=HEIGHT, quiet=True,
                              builder=line_scene(("FilterLanczos", {"size": 3.0}), sampler, channels=True))
            image = read_pixels(os.path.join(folder, "demo.exr"))[..., :3].mean(axis=(0, 2))
            lighting = read_pixels(os.path.join(folder, "demo.light.exr"))[..., :3].mean(axis=(0, 2))
            ids = read_pixels(os.path.join(folder, "demo.ids.exr"))[..., :3]
        self.assertGreater(image[LINE + 1] / image[LINE], 0.05)
        np.testing.assert_allclose(lighting[LINE - 2:LINE + 3] / lighting[LINE], image[LINE - 2:LINE + 3] / image[LINE],
                                   rtol=1e-3)
        # The line's neighbours show the floor's id, the line its own.
        np.testing.assert_array_equal(ids[:, LINE + 1], ids[:, 0])
        np.testing.assert_array_equal(ids[:, LINE - 1], ids[:, 0])
        self.assertFalse(np.array_equal(ids[:, LINE], ids[:, 0]))


class Overrides:
    """A scene whose plug-ins of the given types get the given values in place of the builder's."""

    def __init__(self, scene, values):
        self.scene, self.values = scene, values

    def plugin(self, type_name, **values):
        values.update(self.values.get(type_name, {}))
        return self.scene.plugin(type_name, **values)


DEMO_SIZE = (48, 32)
DEMO_FILES = ("demo", "demo.light", "demo.ZDepth", "demo.normals", "demo.ids")


def demo_view(filter_spec=None, widen=0, output=None):
    """The demo scene under its direct lights (no GI), one camera ray a pixel, with a colour channel
    of one more light's light, the normals and the node ids. widen: the pixels added on each side
    of the image, its field of view widened to keep the pixels' rays."""
    def build(s, w, h):
        values = {"SettingsGI": {"on": False}}
        if widen:
            inner = w - 2 * widen
            fov = 2.0 * math.atan(math.tan(math.radians(demo_scene.FOV_DEGREES) / 2) * w / inner)
            values["RenderView"] = {"fov": fov}
        demo_scene.build(Overrides(s, values), w, h, sampler={"type": 0, "fixed_subdivs": 1}, output=output)
        if filter_spec:
            s.plugin(filter_spec[0], **filter_spec[1])
        s.plugin("RenderChannelNodeID", name="ids")
        s.plugin("RenderChannelNormals", name="normals")
        s.plugin("LightDirect", transform=demo_scene.look_at((3.0, -4.0, 6.0), (0.0, 0.0, 0.0)), intensity=0.5,
                 shadowRadius=0.0, channels=[s.plugin("RenderChannelColor", name="light", alias=1000)])
    return build


def render_demo(build, widen=0):
    """The images of DEMO_FILES, by name."""
    with tempfile.TemporaryDirectory(prefix="nyra_filters_") as folder:
        demo_scene.render(folder, width=DEMO_SIZE[0] + 2 * widen, height=DEMO_SIZE[1] + 2 * widen, quiet=True,
                          builder=build)
        return {name: read_pixels(os.path.join(folder, name + ".exr")).astype(float) for name in DEMO_FILES}


class OneRayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.plain = render_demo(demo_view())
        # The same rays and one more ring of pixels around them.
        cls.wider = render_demo(demo_view(widen=1), widen=1)

    def test_the_image_is_the_unfiltered_one_convolved_with_the_kernel(self):
        np.testing.assert_allclose(self.wider["demo"][1:-1, 1:-1], self.plain["demo"], atol=1e-4)
        # The floor goes on, opaque, below the image's bottom row; the sky, of alpha 0, above its top row.
        self.assertEqual(self.wider["demo"][-1, :, 3].min(), 1.0)
        self.assertEqual(self.wider["demo"][0, :, 3].max(), 0.0)
        for name, spec, kernel in (("FilterGaussian", ("FilterGaussian", {}), gaussian(3.0)),
                                   ("FilterLanczos, size 3", ("FilterLanczos", {"size": 3.0}), lanczos(3.0))):
            with self.subTest(name):
                f, _ = kernel
                offsets = np.arange(-1, 2, dtype=float)
                weights = f(offsets[None, :], offsets[:, None])
                weights = weights / weights.sum()
                image = render_demo(demo_view(spec))
                h, w = DEMO_SIZE[1], DEMO_SIZE[0]
                for channel in ("demo", "demo.light"):
                    want = sum(weights[dy, dx] * self.wider[channel][dy:dy + h, dx:dx + w]
                               for dy in range(3) for dx in range(3))
                    np.testing.assert_allclose(image[channel], want, atol=2e-5, err_msg=channel)
                    self.assertGreater(np.abs(image[channel] - self.plain[channel]).max(), 0.05)
                for channel in ("demo.ZDepth", "demo.normals", "demo.ids"):
                    np.testing.assert_array_equal(image[channel], self.plain[channel], channel)

    def test_the_alpha_lies_within_0_and_1_and_the_colour_keeps_the_lobes(self):
        # At the horizon the floor's alpha 1 meets the sky's 0: Lanczos of size 2, whose zero at the
        # neighbours' centres is not quite 0 in float, and the negative lobes of Catmull-Rom take
        # the convolved alpha past 0 and 1. The colour keeps its ringing.
        wider = {1: self.wider, 2: render_demo(demo_view(widen=2), widen=2)}
        for name, spec, kernel in (("FilterLanczos, size 2", ("FilterLanczos", {"size": 2.0}), lanczos(2.0)),
                                   ("FilterCatmullRom", ("FilterCatmullRom", {}), catmull_rom())):
            with self.subTest(name):
                f, radius = kernel
                reach = math.ceil(radius - 0.5)
                offsets = np.arange(-reach, reach + 1, dtype=float)
                weights = f(offsets[None, :], offsets[:, None])
                weights = weights / weights.sum()
                around = wider[reach]["demo"]
                h, w = DEMO_SIZE[1], DEMO_SIZE[0]
                want = sum(weights[dy, dx] * around[dy:dy + h, dx:dx + w]
                           for dy in range(2 * reach + 1) for dx in range(2 * reach + 1))
                image = render_demo(demo_view(spec))["demo"]
                alpha = image[..., 3]
                self.assertGreaterEqual(alpha.min(), 0.0)
                self.assertLessEqual(alpha.max(), 1.0)
                np.testing.assert_allclose(alpha, np.clip(want[..., 3], 0.0, 1.0), atol=2e-5)
                np.testing.assert_allclose(image[..., :3], want[..., :3], atol=2e-5)
                if name == "FilterCatmullRom":
                    self.assertGreater(want[..., 3].max(), 1.0 + 1e-3)
                    # Somewhere the colour leaves the range of the pixels it is made of.
                    window = np.lib.stride_tricks.sliding_window_view(around[..., :3], (5, 5), axis=(0, 1))
                    outside = (image[..., :3] > window.max(axis=(-2, -1)) + 1e-3) | (
                        image[..., :3] < window.min(axis=(-2, -1)) - 1e-3)
                    self.assertTrue(outside.any())

    def test_a_render_rectangle_keeps_the_whole_images_pixels(self):
        spec = ("FilterLanczos", {"size": 3.0})
        whole = render_demo(demo_view(spec))["demo"]
        part = render_demo(demo_view(spec, output={"r_left": 13, "r_width": 21, "r_top": 7, "r_height": 15}))["demo"]
        inside = np.zeros(whole.shape[:2], bool)
        inside[7:22, 13:34] = True
        np.testing.assert_array_equal(part[inside], whole[inside])
        self.assertEqual(np.abs(part[~inside]).max(), 0.0)
        # The rectangle's pixels take their neighbours' samples from beyond it.
        self.assertGreater(np.abs(whole - self.plain["demo"])[inside].max(), 0.05)


class BucketsTest(unittest.TestCase):
    def test_the_image_is_the_same_whatever_the_buckets_and_threads(self):
        # An adaptive sampler over the line under a sphere light (noise, and pixels that draw part of
        # their rest), at each bucket size and thread count, in an image the buckets do not divide.
        sampler = {"type": 1}
        for spec in (("FilterCatmullRom", {}), ("FilterLanczos", {"size": 3.0})):
            with self.subTest(spec[0]):
                first = None
                for buckets, order in ((16, 5), (32, 0), (64, 3)):
                    for threads in (1, 4):
                        image = render(line_scene(spec, sampler, light="sphere", buckets=(buckets, order)),
                                       width=80, height=48, threads=threads)
                        if first is None:
                            first = image
                            # The line reaches its neighbours (darkens them under a negative lobe).
                            self.assertGreater(abs(first[:, LINE + 1].mean()), 1e-3)
                        else:
                            np.testing.assert_array_equal(image, first, "buckets of %d, %d threads" % (buckets,
                                                                                                     threads))


if __name__ == "__main__":
    unittest.main()
