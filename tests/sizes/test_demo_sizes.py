"""The demo scene at the sizes users render it: every pixel of the image rendered, at any size and
shape, and the light of a big image, averaged down, that of the small one; a render rectangle the
scene sets crops the render to it, stored scenes and option files included."""
import os
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

import PyNyra
import PySceneXml

import demo_scene
from frames import FEW_SAMPLES, assert_crops, assert_same_light, averaged, mean_light, render_demo, unrendered
from image_files import read_pixels
from Kelvan import nyrarender, scenexml

SMALL = (480, 360)
OPTIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scene", "options", "testdata",
                       "default.kavopt")


def rendered_area(lines):
    return [line for line in lines if line.startswith("Rendering image ")]


class DemoSizesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.small, _ = render_demo(*SMALL)

    def test_bigger_images_render_every_pixel_and_average_down_to_the_small_one(self):
        # A render cropped to 640 x 480 leaves 56 % of the 960 x 720 image black.
        for width, height in ((960, 720), (1440, 1080), (1920, 1440)):
            with self.subTest(size=(width, height)):
                pixels, lines = render_demo(width, height, **FEW_SAMPLES)
                self.assertEqual(pixels.shape, (height, width, 4))
                self.assertEqual(unrendered(pixels), 0)
                self.assertEqual(len(rendered_area(lines)), 1, lines)
                self.assertTrue(rendered_area(lines)[0].startswith("Rendering image %d x %d " % (width, height)))
                # Blocks of 40 x 40 pixels of the small image: a band left black darkens its blocks.
                assert_same_light(self, averaged(pixels, width // SMALL[0]), self.small, block=40)

    def test_a_column_and_a_row_of_pixels_render_every_pixel(self):
        # A column of 10000 pixels sees what one of 2500 sees, each of its pixels a quarter of one.
        column, _ = render_demo(1, 10000)
        self.assertEqual(column.shape, (10000, 1, 4))
        self.assertEqual(unrendered(column), 0)
        short, _ = render_demo(1, 2500)
        assert_same_light(self, averaged(column, 4, 1), short)
        for band in range(0, 2500, 250):
            assert_same_light(self, averaged(column, 4, 1)[band:band + 250], short[band:band + 250])
        # A row of 4097 x 3 pixels sees the horizon band of the small image: its middle two rows,
        # which cover it at the small image's pixel size.
        row, _ = render_demo(4097, 3)
        self.assertEqual(row.shape, (3, 4097, 4))
        self.assertEqual(unrendered(row), 0)
        middle = self.small[SMALL[1] // 2 - 1:SMALL[1] // 2 + 1]
        self.assertLess(abs(mean_light(row) - mean_light(middle)) / mean_light(middle), 0.02)
        for part in range(8):
            x0, x1 = part * SMALL[0] // 8, (part + 1) * SMALL[0] // 8
            seen = mean_light(row[:, round(x0 * 4097 / SMALL[0]):round(x1 * 4097 / SMALL[0])])
            self.assertLess(abs(seen - mean_light(middle[:, x0:x1])) / mean_light(middle[:, x0:x1]), 0.02, part)


class RenderRectangleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.whole, _ = render_demo(*SMALL, **FEW_SAMPLES)

    def assert_renders_within(self, pixels, x0, x1, y0, y1):
        """Every pixel inside [x0, x1) x [y0, y1) as the whole image's, every pixel outside untouched."""
        assert_crops(self, pixels, self.whole, x0, x1, y0, y1)

    def test_the_rectangle_the_scene_sets_crops_the_render(self):
        w, h = SMALL
        cases = (
            # A width alone crops the columns; the rows are the image's. An edge without its
            # extent reaches the image's far edge.
            ({"r_width": 100}, (0, 100, 0, h)),
            ({"r_left": 400}, (400, w, 0, h)),
            ({"r_top": 300, "r_height": 100}, (0, w, 300, h)),
            ({"r_left": 150, "r_width": 100, "r_top": 60, "r_height": 120}, (150, 250, 60, 180)),
            ({"r_left": -50, "r_width": 100, "r_top": 200, "r_height": 1000}, (0, 50, 200, h)),
            # Given as 0, as the scene model's options write a rectangle they do not set: the whole image.
            ({"r_left": 0, "r_width": 0, "r_top": 0, "r_height": 0}, (0, w, 0, h)),
        )
        for rectangle, (x0, x1, y0, y1) in cases:
            with self.subTest(rectangle=rectangle):
                pixels, lines = render_demo(*SMALL, output=rectangle, **FEW_SAMPLES)
                self.assertEqual(rendered_area(lines)[0].split(" in ")[0], "Rendering image %d x %d" % (x1 - x0, y1 - y0))
                self.assert_renders_within(pixels, x0, x1, y0, y1)

    def test_a_stored_scene_renders_its_rectangle(self):
        # The demo with a rectangle, saved as plug-in scene XML and built again from the file by the
        # shipped scripts, as a render slave or a stored job builds it.
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_sizes_"))
        rectangle = {"r_left": 300, "r_width": 120, "r_top": 40, "r_height": 200}
        renderer, _, _ = demo_scene.prepare(*SMALL, quiet=True, builder=lambda s, w, h: demo_scene.build(
            s, w, h, output=rectangle, **FEW_SAMPLES))
        stored = os.path.join(folder, "scene.xml")
        self.assertTrue(renderer.export_plugman_as_xml(stored))
        with open(stored, "rb") as f:
            plugins = scenexml.read(f.read())
        pixels = self.render_plugins(plugins, folder)
        self.assert_renders_within(pixels, 300, 420, 40, 240)

    def test_the_scene_models_options_render_the_whole_image(self):
        # The default option file's output: 800 x 600, its bitmap size and its rectangle given as 0.
        root = ElementTree.fromstring(PySceneXml.getKavoptXml(OPTIONS))
        output = next(a for a in root.iter("Asset") if a.get("url") == "/SettingsOutput")
        kinds = {"integer": int, "float": float, "bool": lambda v: bool(int(v))}
        given = {p.get("name"): kinds[p.get("type")](p.findtext("value")) for p in output.iter("parameter")
                 if p.get("type") in kinds and not p.get("isUserData")}
        size = given.pop("img_width"), given.pop("img_height")
        self.assertEqual(size, (800, 600))
        self.assertEqual([given[n] for n in ("bmp_width", "r_left", "r_width", "r_top", "r_height")], [0] * 5)
        pixels, _ = render_demo(*size, output=given, **FEW_SAMPLES)
        self.assertEqual(pixels.shape, (600, 800, 4))
        self.assertEqual(unrendered(pixels), 0)

    def render_plugins(self, plugins, folder):
        renderer = PyNyra.BasicNyraRenderer()
        self.assertTrue(renderer.load_library(os.path.join(os.environ["NYRA_PLUGIN_DIR"], "nyra_*.so")))
        # The scene's parameter objects live as long as the render.
        params = nyrarender.build_scene(renderer, plugins)
        self.assertTrue(params)
        renderer.setup_nfb(None)
        renderer.render()
        while not renderer.is_render_finished():
            time.sleep(0.005)
        out = os.path.join(folder, "stored.exr")
        self.assertTrue(renderer.save_nfb_image(out))
        return read_pixels(out)


if __name__ == "__main__":
    unittest.main()
