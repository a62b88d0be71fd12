"""Values a light cannot use, rendered through PyNyra: a floor lit by an omni light and by the light
of each case, seen at a slant (the far rows see the sky). A texture that gives NaN into a light's
colour leaves no NaN pixel, says so once, and the image is the one a black texture gives; a size
that gives no light or overflows ends the render before anything renders with its line; a count
that would take hundreds of megabytes is clamped with its line and the scene renders."""
import os
import tempfile
import time
import unittest

import numpy

import demo_scene
from image_files import read_pixels

N = demo_scene.N
vec = demo_scene.vec
W, H = 16, 12


def build(light, values, texture_input=None):
    """The scene with a light of type `light` 3 above the floor, of the values given; with
    texture_input, a TexFloatToColor of that input stands for every value that is None."""

    def builder(scene, width, height):
        s = scene
        s.plugin("SettingsOutput", img_width=width, img_height=height)
        s.plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
        s.plugin("SettingsEnvironment", bg_color=N.Color(0.2, 0.3, 0.4))
        s.plugin("RenderView", transform=demo_scene.look_at((0.0, -6.0, 3.0), (0.0, 2.0, 1.5)), use_scene_offset=False)
        grey = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.5, 0.5, 0.5)))
        plane = s.plugin("GeomInfinitePlane", origin=vec(0, 0, 0), normal=vec(0, 0, 1))
        s.plugin("Node", geometry=plane, material=grey, transform=demo_scene.translation(0, 0, 0))
        s.plugin("LightOmni", transform=demo_scene.translation(-2.0, -2.0, 2.0), intensity=10.0)
        own = dict(values)
        for name, value in values.items():
            if value is None:
                own[name] = s.plugin("TexFloatToColor", input=texture_input)
        s.plugin(light, transform=demo_scene.translation(0.5, 0.0, 3.0), **own)

    return builder


class LightValuesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = cls.enterClassContext(tempfile.TemporaryDirectory(prefix="nyra_light_values_"))
        cls.count = 0

    def render(self, light, values, texture_input=None):
        """The image (rows of RGB), None when the render saved none, and the log lines."""
        LightValuesTest.count += 1
        renderer, scene, progress = demo_scene.prepare(W, H, quiet=True, builder=build(light, values, texture_input))
        renderer.render()
        end = time.monotonic() + 120
        while not renderer.is_render_finished() and time.monotonic() < end:
            time.sleep(0.005)
        self.assertTrue(renderer.is_render_finished())
        path = os.path.join(self.folder, "%d.exr" % self.count)
        if not renderer.save_nfb_image(path):
            return None, progress.lines
        return read_pixels(path)[..., :3], progress.lines

    def test_a_texture_that_gives_nan_into_a_lights_colour_is_black_and_said_once(self):
        cases = (
            ("LightOmni", {"color_tex": None}),
            ("LightSpot", {"color_tex": None}),
            ("LightSphere", {"color_tex": None, "radius": 0.5}),
            ("LightDirect", {"color_tex": None}),
            ("LightRectangle", {"color_tex": None, "intensity": 1.0}),
            ("LightDome", {"color_tex": None, "intensity": 0.3}),
            # The camera rays that miss the floor see the dome's texture.
            ("LightDome", {"dome_tex": None, "use_dome_tex": True, "tex_resolution": 16, "intensity": 0.3}),
            ("MayaLightDirect", {"color_tex": None}),
        )
        for light, values in cases:
            parameter = next(name for name, value in values.items() if value is None)
            with self.subTest(light=light, parameter=parameter):
                image, lines = self.render(light, values, float("nan"))
                self.assertIsNotNone(image, lines)
                self.assertEqual(image.shape, (H, W, 3))
                self.assertFalse(numpy.isnan(image).any(), image)
                said = [line for line in lines if "which is not finite" in line]
                self.assertEqual(len(said), 1, lines)
                self.assertTrue(said[0].startswith(light + " (instance "), said[0])
                self.assertTrue(said[0].endswith("): %s gave (nan, nan, nan), which is not finite; taken as 0" % parameter),
                                said[0])
                # What remains: the image of a black texture, the omni light's floor.
                black, lines = self.render(light, values, 0.0)
                self.assertFalse([line for line in lines if "which is not finite" in line], lines)
                self.assertGreater(float(black.mean()), 0.01)
                numpy.testing.assert_allclose(image, black, rtol=1e-5, atol=1e-6)

    def test_sizes_that_give_no_light_or_overflow_are_refused_before_the_render(self):
        cases = (
            ("LightRectangle", {"u_size": 0.0}, "u_size 0 is 0"),
            ("LightRectangle", {"v_size": 1e30}, "v_size 1e+30 has a square that overflows"),
            ("LightRectangle", {"u_size": -0.5}, "u_size -0.5 is negative"),
            ("LightSphere", {"radius": 0.0}, "radius 0 is 0"),
        )
        for light, values, text in cases:
            with self.subTest(light=light, line=text):
                image, lines = self.render(light, values)
                self.assertIsNone(image)
                said = [line for line in lines if "nothing is rendered" in line]
                self.assertEqual(len(said), 1, lines)
                self.assertFalse([line for line in lines if line.startswith("Rendering image")], lines)
                self.assertIn("): %s; nothing is rendered" % text, said[0])

    def test_counts_that_would_take_hundreds_of_megabytes_are_clamped_with_a_line(self):
        cases = (
            ("LightSphere", {"sphere_segments": 2**31 - 1, "radius": 0.5}, "sphere_segments 2147483647 is clamped to 256"),
            ("LightDome", {"tex_resolution": 2**31 - 1, "intensity": 0.3}, "tex_resolution 2147483647 is clamped to 2048"),
        )
        for light, values, text in cases:
            with self.subTest(light=light, line=text):
                image, lines = self.render(light, values)
                self.assertIsNotNone(image, lines)
                said = [line for line in lines if "is clamped to" in line]
                self.assertEqual(len(said), 1, lines)
                self.assertTrue(said[0].startswith(light + " (instance ") and said[0].endswith(") " + text), said[0])
                self.assertFalse(numpy.isnan(image).any())
                self.assertGreater(float(image.mean()), 0.01)


if __name__ == "__main__":
    unittest.main()
