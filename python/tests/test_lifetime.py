"""Python objects that native objects keep: a parameter, a list entry, a plug-in reference and a
progress callback that the script drops before the render stay alive as long as their holder keeps
them; a Python reference to a plug-in its manager deleted raises RuntimeError."""
import gc
import math
import os
import tempfile
import unittest

import PyNyra
from image_files import read_pixels

N = PyNyra.NUtils
PLUGIN_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(PyNyra.__file__))), "plugins")
WIDTH, HEIGHT = 12, 10
BACKGROUND = (0.35, 0.45, 0.6)


class Lines(PyNyra.SimplifiedProgressCallback):
    """A progress callback that records the render's lines where the test finds them."""
    seen = []

    def WriteLine(self, text):
        Lines.seen.append(text)


def camera():
    """A camera at (0, -6, 0) looking along +y at the origin, z up."""
    return N.Transform(N.Matrix(N.Vector(1.0, 0.0, 0.0), N.Vector(0.0, 0.0, 1.0), N.Vector(0.0, -1.0, 0.0)),
                       N.Vector(0.0, -6.0, 0.0))


def translation(x, y, z):
    return N.Transform(N.Matrix(1), N.Vector(float(x), float(y), float(z)))


def build(renderer, dropped, subdivs=16):
    """A red diffuse sphere of `subdivs` subdivisions in front of the camera, lit by an omni light,
    over the background. The objects of the kind `dropped` are made as temporaries; the others are
    answered."""
    kept = []

    def keep(kind, obj):
        if kind != dropped:
            kept.append(obj)
        return obj

    def plugin(type_name, **values):
        p = renderer.new_plugin(type_name, renderer.generate_unique_url())
        for name, value in values.items():
            if isinstance(value, int):
                param = N.DefIntParam(name, value)
            elif isinstance(value, float):
                param = N.DefRealParam(name, value)
            elif isinstance(value, N.Color):
                param = N.DefColorParam(name, value)
            elif isinstance(value, N.Transform):
                param = N.DefTransformParam(name, value)
            elif isinstance(value, list):
                param = keep("list entry", N.DefPluginListParam(name))
                param.setCount(len(value))
                for i, entry in enumerate(value):
                    param.setPlugin(i, entry)
            else:
                param = keep("plug-in reference", N.DefPluginParam(name, value))
            p.setParameter(keep("parameter", param) if isinstance(value, (int, float, N.Color, N.Transform)) else param)
        return p

    plugin("SettingsOutput", img_width=WIDTH, img_height=HEIGHT)
    plugin("SettingsImageSampler", type=0, fixed_subdivs=1)
    plugin("SettingsRaycaster")
    plugin("SettingsEnvironment", use_bg=1, bg_color=N.Color(*BACKGROUND), bg_mult=1.0)
    plugin("RenderView", transform=camera(), fov=math.radians(40.0))
    plugin("LightOmni", transform=translation(0, -4, 0), intensity=30.0, color=N.Color(1.0, 1.0, 1.0), decay=2.0,
           shadowRadius=0.0)
    red = plugin("MtlKelvan", brdfs=[plugin("BRDFDiffuse", color=N.Color(0.9, 0.05, 0.05))])
    sphere = plugin("GeomSphere", radius=1.2, subdivs=subdivs)
    plugin("Node", geometry=sphere, material=red, transform=translation(0, 0, 0))
    renderer.set_progress_callback(keep("callback", Lines()))
    return kept


def wait_finished(renderer):
    import time
    end = time.monotonic() + 60
    while not renderer.is_render_finished() and time.monotonic() < end:
        time.sleep(0.01)
    return renderer.is_render_finished()


class StoredObjectsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        PyNyra.init_nyra("")
        cls.dir = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def renderer(self):
        r = PyNyra.BasicNyraRenderer()
        self.assertTrue(r.load_library(os.path.join(PLUGIN_DIR, "nyra_*.so")))
        r.setup_nfb(None)
        return r

    def test_each_kind_of_stored_object_dropped_before_the_render(self):
        for kind in ("parameter", "list entry", "plug-in reference", "callback"):
            with self.subTest(kind=kind):
                r = self.renderer()
                kept = build(r, kind)
                gc.collect()
                Lines.seen = []
                r.render()
                self.assertTrue(wait_finished(r))
                gc.collect()
                path = os.path.join(self.dir.name, "%s.exr" % kind.replace(" ", "_"))
                self.assertTrue(r.save_nfb_image(path))
                pixels = read_pixels(path)
                self.assertEqual(pixels.shape[:2], (HEIGHT, WIDTH))
                centre, corner = pixels[HEIGHT // 2][WIDTH // 2], pixels[0][0]
                self.assertGreater(centre[0], 0.05)
                self.assertGreater(centre[0], 3 * centre[1], "the sphere is red")
                for c in range(3):
                    self.assertAlmostEqual(float(corner[c]), BACKGROUND[c], delta=0.01)
                self.assertTrue(Lines.seen, "the dropped callback still hears the render")
                r.set_progress_callback(None)
                del kept, r
                gc.collect()

    def test_a_sphere_too_large_for_memory_is_left_out_with_one_line(self):
        for subdivs in (46341, 2**31 - 1):
            with self.subTest(subdivs=subdivs):
                r = self.renderer()
                kept = build(r, None, subdivs)
                Lines.seen = []
                r.render()
                self.assertTrue(wait_finished(r))
                refusals = [line for line in Lines.seen if line.startswith("GeomSphere")]
                self.assertEqual(len(refusals), 1, Lines.seen)
                self.assertIn("a mesh of %d subdivisions does not fit in memory - the sphere is not rendered"
                              % subdivs, refusals[0])
                # The render goes on without the sphere: the background fills the image.
                path = os.path.join(self.dir.name, "sphere_%d.exr" % subdivs)
                self.assertTrue(r.save_nfb_image(path))
                pixels = read_pixels(path)
                for c in range(3):
                    self.assertAlmostEqual(float(pixels[HEIGHT // 2][WIDTH // 2][c]), BACKGROUND[c], delta=0.01)
                r.set_progress_callback(None)
                del kept, r
                gc.collect()

    def test_a_plugin_its_manager_deleted_raises(self):
        r = self.renderer()
        brdf = r.new_plugin("BRDFDiffuse", "/brdf")
        self.assertEqual(brdf.setParameter(N.DefColorParam("color", N.Color(1.0, 0.0, 0.0))), 1)
        table = PyNyra.createListForType("plugin", 1)
        r.clear()
        uses = {
            "setParameter": lambda: brdf.setParameter(N.DefIntParam("x", 1)),
            "getNyraPlugin": lambda: PyNyra.getNyraPlugin(brdf),
            "DefPluginParam": lambda: N.DefPluginParam("material", brdf),
            "setUserObject": lambda: N.DefPluginParam("material", None).setUserObject(brdf, 0, 0.0),
            "setPlugin": lambda: N.DefPluginListParam("brdfs").setPlugin(0, brdf),
            "addPlugin": lambda: N.DefPluginListParam("brdfs").addPlugin(brdf, None),
            "table entry": lambda: table.__setitem__(0, brdf),
        }
        for name, use in uses.items():
            with self.subTest(use=name):
                with self.assertRaisesRegex(RuntimeError, "deleted"):
                    use()
        # A plug-in made afterwards is a new object, and one made before a render is deleted by it.
        again = r.new_plugin("BRDFDiffuse", "/brdf")
        self.assertEqual(again.setParameter(N.DefColorParam("color", N.Color(0.0, 1.0, 0.0))), 1)
        kept = build(r, None)
        r.render()
        self.assertTrue(wait_finished(r))
        with self.assertRaises(RuntimeError):
            again.setParameter(N.DefIntParam("x", 1))
        r.set_progress_callback(None)
        del kept


if __name__ == "__main__":
    unittest.main()
