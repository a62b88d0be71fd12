"""Numbers a render cannot take as they are: a camera number that is not finite ends the render
before anything is rendered with one error line naming the plug-in and the value, and a sample
count the core clamps is logged once per render with the value asked and the value used."""
import math
import os
import time
import unittest

import PyNyra
from nyra_test_util import Lines

N = PyNyra.NUtils
PLUGIN_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(PyNyra.__file__))), "plugins")
NAN, INF = float("nan"), float("inf")


def transform(offset):
    """The camera at offset looking along +y, z up."""
    return N.Transform(N.Matrix(N.Vector(1.0, 0.0, 0.0), N.Vector(0.0, 0.0, 1.0), N.Vector(0.0, -1.0, 0.0)),
                       N.Vector(*offset))


def render(r, plugins, cancel_at=None):
    """Renders a lit sphere of 8 x 6 pixels with the plug-ins' values ({type: {parameter: value}}
    over the scene's own); with cancel_at, cancels once a line holds that text. Answers the lines
    and the instance ids of the plug-ins by type."""
    values = {
        "SettingsOutput": {"img_width": 8, "img_height": 6},
        "SettingsImageSampler": {"type": 0, "fixed_subdivs": 1},
        "SettingsEnvironment": {"use_bg": 1, "bg_color": N.Color(0.35, 0.45, 0.6), "bg_mult": 1.0},
        "RenderView": {"transform": transform((0.0, -6.0, 0.0)), "fov": math.radians(40.0)},
        "LightOmni": {"transform": transform((0.0, -4.0, 0.0)), "intensity": 30.0},
    }
    for type_name, more in plugins.items():
        values.setdefault(type_name, {}).update(more)
    ids = {}
    for type_name, params in values.items():
        p = r.new_plugin(type_name, r.generate_unique_url())
        ids[type_name] = p.getInstanceID()
        for name, value in params.items():
            if isinstance(value, int):
                p.setParameter(N.DefIntParam(name, value))
            elif isinstance(value, float):
                p.setParameter(N.DefRealParam(name, value))
            elif isinstance(value, N.Color):
                p.setParameter(N.DefColorParam(name, value))
            else:
                p.setParameter(N.DefTransformParam(name, value))
    sphere = r.new_plugin("GeomSphere", r.generate_unique_url())
    sphere.setParameter(N.DefRealParam("radius", 1.2))
    node = r.new_plugin("Node", r.generate_unique_url())
    node.setParameter(N.DefPluginParam("geometry", sphere))
    node.setParameter(N.DefTransformParam("transform", N.Transform(N.Matrix(1), N.Vector(0.0, 0.0, 0.0))))
    progress = Lines()
    r.set_progress_callback(progress)
    r.render()
    end = time.monotonic() + 120
    while not r.is_render_finished() and time.monotonic() < end:
        if cancel_at and any(cancel_at in line for line in progress.lines):
            r.cancel_render()
        time.sleep(0.005)
    assert r.is_render_finished()
    assert progress.GetDone() == 1
    r.set_progress_callback(None)
    return progress.lines, ids


class RenderValuesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        PyNyra.init_nyra("")

    def setUp(self):
        self.r = PyNyra.BasicNyraRenderer()
        self.assertTrue(self.r.load_library(os.path.join(PLUGIN_DIR, "nyra_*.so")))

    def test_a_camera_number_that_is_not_finite_ends_the_render_with_one_line(self):
        cases = (
            ("RenderView", {"fov": NAN}, "fov nan"),
            ("RenderView", {"fov": -INF}, "fov -inf"),
            ("RenderView", {"transform": transform((NAN, -6.0, 0.0))}, "transform (1, 0, 0; 0, 0, 1; 0, -1, 0; nan, -6, 0)"),
            ("RenderView", {"zoom": INF}, "zoom inf"),
            ("CameraPhysical", {"focal_length": NAN}, "focal_length nan"),
            ("CameraPhysical", {"white_balance": N.Color(1.0, NAN, 1.0)}, "white_balance (1, nan, 1)"),
            ("CameraPhysical", {"type": 1, "shutter_angle": INF}, "shutter_angle inf"),
        )
        for type_name, values, text in cases:
            with self.subTest(plugin=type_name, value=text):
                lines, ids = render(self.r, {type_name: values})
                # The manager's names are its own: the instance is named by its id.
                want = "%s (instance %d): %s is not finite; nothing is rendered" % (type_name, ids[type_name], text)
                self.assertEqual([line for line in lines if "is not finite" in line], [want], lines)
                self.assertFalse([line for line in lines if line.startswith("Rendering image")], lines)
                self.assertIn("Render sequence finished", lines)
        # The renderer renders the next scene, whose camera is sound.
        lines, _ = render(self.r, {"CameraPhysical": {}})
        self.assertFalse([line for line in lines if "is not finite" in line], lines)
        self.assertTrue([line for line in lines if line.startswith("Rendering image 8 x 6")], lines)

    def test_a_clamped_sample_count_is_logged_once_with_the_value_asked_and_used(self):
        # Counts clamped upwards render to their end; those clamped to the finest grid are
        # cancelled once their line has come.
        cases = (
            ({"SettingsImageSampler": {"fixed_subdivs": 2**31 - 1}},
             "SettingsImageSampler fixed_subdivs 2147483647 is clamped to 256", True),
            ({"SettingsImageSampler": {"fixed_subdivs": -3}}, "SettingsImageSampler fixed_subdivs -3 is clamped to 1",
             False),
            ({"SettingsImageSampler": {"type": 1, "dmc_minSubdivs": 1, "dmc_maxSubdivs": 1000}},
             "SettingsImageSampler dmc_maxSubdivs 1000 is clamped to 256", True),
            ({"SettingsImageSampler": {"type": 2, "subdivision_minRate": -1, "subdivision_maxRate": 12}},
             "SettingsImageSampler subdivision_maxRate 12 is clamped to 8", True),
            ({"SettingsGI": {"on": 1, "primary_engine": 2, "secondary_engine": 0},
              "SettingsDMCGI": {"subdivs": 0, "depth": 3}}, "SettingsDMCGI subdivs 0 is clamped to 1", False),
            ({"SettingsGI": {"on": 1, "primary_engine": 2, "secondary_engine": 0},
              "SettingsDMCGI": {"subdivs": 300, "depth": 3}},
             "SettingsDMCGI subdivs^2 * subdivs_mult 90000 is clamped to 65536", True),
        )
        for plugins, text, cancel in cases:
            with self.subTest(line=text):
                lines, _ = render(self.r, plugins, cancel_at=text if cancel else None)
                self.assertEqual([line for line in lines if "is clamped to" in line], [text], lines)
                self.assertIn("Render sequence finished", lines)
        # Counts within their range say nothing.
        lines, _ = render(self.r, {"SettingsImageSampler": {"fixed_subdivs": 256}}, cancel_at="Rendering image")
        self.assertFalse([line for line in lines if "is clamped to" in line], lines)


if __name__ == "__main__":
    unittest.main()
