"""Numbers a render cannot take as they are: a number of a camera, a light or a BRDF that is not
finite, or that makes one that is not, ends the render before anything is rendered with one error
line naming the plug-in and the value; a sample count the core clamps is logged once per render
with the value asked and the value used."""
import math
import os
import tempfile
import time
import unittest

import PyNyra
from image_files import read_pixels
from nyra_test_util import Lines

N = PyNyra.NUtils
PLUGIN_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(PyNyra.__file__))), "plugins")
NAN, INF = float("nan"), float("inf")


def transform(offset):
    """The camera at offset looking along +y, z up."""
    return N.Transform(N.Matrix(N.Vector(1.0, 0.0, 0.0), N.Vector(0.0, 0.0, 1.0), N.Vector(0.0, -1.0, 0.0)),
                       N.Vector(*offset))


def render(r, plugins, cancel_at=None, material=None):
    """Renders a lit sphere of 8 x 6 pixels with the plug-ins' values ({type: {parameter: value}}
    over the scene's own); with cancel_at, cancels once a line holds that text; with material (one
    of the types), the sphere is shaded by a MtlKelvan over that BRDF. Answers the lines and the
    instance ids of the plug-ins by type."""
    values = {
        "SettingsOutput": {"img_width": 8, "img_height": 6},
        "SettingsImageSampler": {"type": 0, "fixed_subdivs": 1},
        "SettingsEnvironment": {"use_bg": 1, "bg_color": N.Color(0.35, 0.45, 0.6), "bg_mult": 1.0},
        "RenderView": {"transform": transform((0.0, -6.0, 0.0)), "fov": math.radians(40.0)},
        "LightOmni": {"transform": transform((0.0, -4.0, 0.0)), "intensity": 30.0},
    }
    for type_name, more in plugins.items():
        values.setdefault(type_name, {}).update(more)
    ids, made = {}, {}
    for type_name, params in values.items():
        p = r.new_plugin(type_name, r.generate_unique_url())
        ids[type_name] = p.getInstanceID()
        made[type_name] = p
        for name, value in params.items():
            if isinstance(value, int):
                p.setParameter(N.DefIntParam(name, value))
            elif isinstance(value, float):
                p.setParameter(N.DefRealParam(name, value))
            elif isinstance(value, str):
                p.setParameter(N.DefStringParam(name, value))
            elif isinstance(value, N.Color):
                p.setParameter(N.DefColorParam(name, value))
            else:
                p.setParameter(N.DefTransformParam(name, value))
    sphere = r.new_plugin("GeomSphere", r.generate_unique_url())
    sphere.setParameter(N.DefRealParam("radius", 1.2))
    node = r.new_plugin("Node", r.generate_unique_url())
    node.setParameter(N.DefPluginParam("geometry", sphere))
    node.setParameter(N.DefTransformParam("transform", N.Transform(N.Matrix(1), N.Vector(0.0, 0.0, 0.0))))
    kept = []
    if material:
        brdfs = N.DefPluginListParam("brdfs")
        brdfs.setCount(1)
        brdfs.setPlugin(0, made[material])
        mtl = r.new_plugin("MtlKelvan", r.generate_unique_url())
        mtl.setParameter(brdfs)
        node.setParameter(N.DefPluginParam("material", mtl))
        kept.append(brdfs)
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
        self.r.setup_nfb(None)

    def pixels(self):
        """The colours of the last render's image, saved and read back."""
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "image.exr")
            self.assertTrue(self.r.save_nfb_image(path))
            data = read_pixels(path)
        return [tuple(float(v) for v in pixel[:3]) for row in data for pixel in row]

    def test_a_number_that_is_not_finite_ends_the_render_with_one_line(self):
        physical = "from focal_length %s, target_distance 200, f_number 8, shutter_speed 300, ISO 200 and white_balance %s"
        cases = (
            ("RenderView", {"fov": NAN}, "fov nan"),
            ("RenderView", {"fov": -INF}, "fov -inf"),
            ("RenderView", {"transform": transform((NAN, -6.0, 0.0))}, "transform (1, 0, 0; 0, 0, 1; 0, -1, 0; nan, -6, 0)"),
            ("RenderView", {"zoom": INF}, "zoom inf"),
            ("CameraPhysical", {"focal_length": NAN}, "focal_length nan"),
            ("CameraPhysical", {"white_balance": N.Color(1.0, NAN, 1.0)}, "white_balance (1, nan, 1)"),
            ("CameraPhysical", {"type": 1, "shutter_angle": INF}, "shutter_angle inf"),
            # Finite numbers that make the exposure infinite or the white balance NaN.
            ("CameraPhysical", {"focal_length": 1e30},
             "colour multiplier (inf, inf, inf) " + physical % ("1e+30", "(1, 1, 1)")),
            ("CameraPhysical", {"white_balance": N.Color(0.0, 1.0, 1.0)},
             "colour multiplier (nan, 0, 0) " + physical % ("40", "(0, 1, 1)")),
            # The lights sharing the bases: their parameters, and the colour their units make.
            ("LightOmni", {"intensity": NAN}, "intensity nan"),
            ("LightOmni", {"intensity": INF}, "intensity inf"),
            ("LightOmni", {"color": N.Color(1.0, -INF, 1.0)}, "color (1, -inf, 1)"),
            ("LightOmni", {"decay": NAN}, "decay nan"),
            ("LightOmni", {"intensity": 3e38, "color": N.Color(10.0, 10.0, 10.0)},
             "light colour (inf, inf, inf) from color (10, 10, 10) and intensity 3e+38"),
            ("LightSphere", {"radius": NAN}, "radius nan"),
            ("LightSphere", {"intensity": INF}, "intensity inf"),
            ("LightDirect", {"shadowRadius": INF}, "shadowRadius inf"),
            # The BRDFs: their parameters, and the squares of a glass's index.
            ("BRDFRefraction", {"ior": 1e25}, "ior squared inf from ior 1e+25"),
            ("BRDFRefraction", {"ior": 1e-25}, "inverse ior squared inf from ior 1e-25"),
            ("BRDFRefraction", {"glossiness": NAN}, "glossiness nan"),
            ("BRDFGlass", {"ior": 1e25}, "ior squared inf from ior 1e+25"),
            ("BRDFGlass", {"ior": INF}, "ior inf"),
            ("BRDFGlassGlossy", {"dispersion_on": 1, "dispersion": 1e-38},
             "dispersive ior squared inf from ior 1.55 and dispersion 1e-38"),
            ("BRDFBlinn", {"reflectionGlossiness": NAN}, "reflectionGlossiness nan"),
            ("BRDFPhong", {"hilightGlossiness": -INF}, "hilightGlossiness -inf"),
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

    def test_large_numbers_that_stay_finite_render_without_nan(self):
        # A clear glass of a large index reflects its light inside without end; a light that is off
        # checks nothing.
        cases = (
            ({"BRDFGlass": {"ior": 10.0}}, "BRDFGlass"),
            ({"BRDFGlass": {"ior": 1e10}}, "BRDFGlass"),
            ({"BRDFRefraction": {"ior": 1e10, "glossiness": 1.0}}, "BRDFRefraction"),
            ({"LightSphere": {"enabled": 0, "intensity": NAN}}, None),
        )
        for plugins, material in cases:
            with self.subTest(plugins=str(plugins)):
                lines, _ = render(self.r, plugins, material=material)
                self.assertFalse([line for line in lines if "not finite" in line], lines)
                pixels = self.pixels()
                self.assertEqual(len(pixels), 48)
                self.assertTrue(all(math.isfinite(c) for pixel in pixels for c in pixel), pixels)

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
            # Every settings plug-in takes a negative count as its smallest.
            ({"SettingsGI": {"on": 1, "primary_engine": 2, "secondary_engine": 3},
              "SettingsLightCache": {"subdivs": -1, "depth": 2}}, "SettingsLightCache subdivs -1 is clamped to 1",
             False),
            ({"SettingsGI": {"on": 1, "primary_engine": 2, "secondary_engine": 3},
              "SettingsLightCache": {"subdivs": 10, "depth": 2, "min_paths_per_sample": -5}},
             "SettingsLightCache min_paths_per_sample -5 is clamped to 0", False),
            # A light's run of samples, named by its plug-in.
            ({"LightSphere": {"subdivs": 2**31 - 1, "radius": 0.3}},
             "LightSphere (instance {LightSphere}) subdivs^2 * subdivs_mult 4611686014132420609 is clamped to 65536",
             True),
            ({"LightSphere": {"subdivs": -2, "radius": 0.3}}, "LightSphere (instance {LightSphere}) subdivs -2 is clamped to 0",
             False),
        )
        for plugins, text, cancel in cases:
            with self.subTest(line=text):
                lines, ids = render(self.r, plugins, cancel_at=" is clamped to " if cancel else None)
                self.assertEqual([line for line in lines if "is clamped to" in line], [text.format(**ids)], lines)
                self.assertIn("Render sequence finished", lines)
        # Counts within their range say nothing.
        lines, _ = render(self.r, {"SettingsImageSampler": {"fixed_subdivs": 256}}, cancel_at="Rendering image")
        self.assertFalse([line for line in lines if "is clamped to" in line], lines)


if __name__ == "__main__":
    unittest.main()
