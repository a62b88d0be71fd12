"""Material previews from Python: a collector filled from the core's worker threads while
PreviewRenderer.render waits without the interpreter lock."""
import os
import sys
import threading
import unittest

import PyNyra
import pynyra_probe as probe

N = PyNyra.NUtils
PLUGIN_DIR = os.environ.get("NYRA_TEST_PLUGIN_DIR", "test_plugins")
WIDTH, HEIGHT = 19, 11
BACKGROUND = (0.25, 0.5, 1.0)


class Collector(PyNyra.PreviewOutputCollector):
    """Implements only what the preview calls."""

    def __init__(self):
        PyNyra.PreviewOutputCollector.__init__(self)
        self.pixels = {}
        self.rects = []
        self.threads = set()

    def setPixel(self, x, y, c):
        self.threads.add(threading.get_ident())
        self.pixels[(x, y)] = (c.r, c.g, c.b)

    def updateRect(self, x0, y0, x1, y1):
        self.rects.append((x0, y0, x1, y1))


def preview(collector, region_done=None, progress=None, size=(WIDTH, HEIGHT)):
    r = PyNyra.PreviewRenderer()
    assert r.load_library(os.path.join(PLUGIN_DIR, "render", "nyra_*.so"))
    settings = r.new_plugin("TestRenderSettings", "/settings")
    params = [N.DefIntParam("width", size[0]), N.DefIntParam("height", size[1]), N.DefIntParam("frames", 1),
              N.DefColorParam("background", N.Color(*BACKGROUND))]
    for p in params:
        settings.setParameter(p)
    done = region_done or PyNyra.PreviewRegionDoneCallback()
    progress = progress or PyNyra.PreviewRenderProgressCallback()
    r.init(collector, done, progress)
    r.render()
    return r, progress


class Reports:
    def __enter__(self):
        self.seen = []
        self.old = sys.unraisablehook
        sys.unraisablehook = lambda u: self.seen.append((u.exc_type, str(u.exc_value)))
        return self.seen

    def __exit__(self, *exc):
        sys.unraisablehook = self.old


class PreviewTest(unittest.TestCase):
    def test_the_collector_receives_the_whole_preview_from_worker_threads(self):
        c = Collector()
        _, progress = preview(c)
        self.assertEqual(progress.GetDone(), 1)
        self.assertEqual(len(c.pixels), WIDTH * HEIGHT)
        self.assertEqual(set(c.pixels), {(x, y) for x in range(WIDTH) for y in range(HEIGHT)})
        for value in c.pixels.values():
            for got, want in zip(value, BACKGROUND):
                self.assertAlmostEqual(got, want, places=5)
        self.assertNotIn(threading.get_ident(), c.threads, "pixels come from the render threads")
        covered = {(x, y) for x0, y0, x1, y1 in c.rects for x in range(x0, x1) for y in range(y0, y1)}
        self.assertEqual(covered, set(c.pixels))

    def test_previews_wider_or_taller_than_640_x_480_reach_every_pixel(self):
        for width, height in ((4097, 3), (1, 10000)):
            with self.subTest(size=(width, height)):
                c = Collector()
                _, progress = preview(c, size=(width, height))
                self.assertEqual(progress.GetDone(), 1)
                self.assertEqual(set(c.pixels), {(x, y) for x in range(width) for y in range(height)})

    def test_a_raising_collector_is_reported_and_the_preview_completes(self):
        class Raising(PyNyra.PreviewOutputCollector):
            calls = 0

            def setPixel(self, x, y, c):
                Raising.calls += 1
                raise ValueError("pixel")

            def updateRect(self, *rect):
                return 1  # not None: reported

        with Reports() as seen:
            _, progress = preview(Raising())
        self.assertEqual(progress.GetDone(), 1)
        self.assertGreaterEqual(Raising.calls, WIDTH * HEIGHT)
        self.assertEqual(sum(1 for t, _ in seen if t is ValueError), Raising.calls)
        self.assertGreater(sum(1 for t, _ in seen if t is TypeError), 0)

    def test_collector_methods(self):
        with self.assertRaises(TypeError):
            PyNyra.PreviewOutputCollector()
        c = Collector()
        with Reports() as seen:
            self.assertEqual(c.getAbort(), 0)
            self.assertEqual(c.getAbort(), 0)
            self.assertIsNone(c.init(64, 64))
        self.assertEqual(len(seen), 2, "each missing override is reported once")
        self.assertIn("PreviewOutputCollector.getAbort() is abstract", seen[0][1])
        with self.assertRaises(NotImplementedError):
            PyNyra.PreviewOutputCollector.init(c, 64, 64)

        class RectsOnly(PyNyra.PreviewOutputCollector):
            def updateRect(self, *rect):
                pass

        r = RectsOnly()
        with self.assertRaises(TypeError):
            r.setPixel(0, 0, None)
        with Reports() as seen:
            self.assertIsNone(r.setPixel(1, 2, N.Color(0.5, 0.5, 0.5)))
            self.assertIsNone(r.setPixel(1, 2, N.Color(0.5, 0.5, 0.5)))
        self.assertEqual([t for t, _ in seen], [NotImplementedError])
        copy = Collector.__new__(Collector)
        PyNyra.PreviewOutputCollector.__init__(copy, c)

    def test_progress_callback_flags_and_copies(self):
        p = PyNyra.PreviewRenderProgressCallback()
        self.assertIsInstance(p, N.ProgressCallback)
        self.assertEqual((p.GetDone(), p.GetAbort()), (1, 0))
        p.SetAbort(1)
        self.assertEqual(p.CheckForAbort(), 1)
        copy = PyNyra.PreviewRenderProgressCallback(p)
        del p
        self.assertEqual((copy.GetDone(), copy.GetAbort()), (1, 1))
        copy.SetDone(0)
        self.assertEqual(copy.GetDone(), 0)
        with self.assertRaises(TypeError):
            PyNyra.PreviewRenderProgressCallback(None)
        with self.assertRaises(TypeError):
            PyNyra.BasicNyraRenderer().set_progress_callback(copy)
        self.assertIsInstance(PyNyra.PreviewRegionDoneCallback(), N.RegionDoneCallback)
        with self.assertRaises(TypeError):
            N.RegionDoneCallback()

    def test_init_needs_all_three_objects(self):
        r = PyNyra.PreviewRenderer()
        c = Collector()
        for args in ((None,), (c,), (c, PyNyra.PreviewRegionDoneCallback()),
                     (c, None, PyNyra.PreviewRenderProgressCallback())):
            with self.assertRaises(TypeError):
                r.init(*args)
        with self.assertRaises(TypeError):
            r.init(c, PyNyra.PreviewRenderProgressCallback(), PyNyra.PreviewRegionDoneCallback())

    def test_a_copied_region_callback_feeds_the_same_collector(self):
        c = Collector()
        done = PyNyra.PreviewRegionDoneCallback()
        PyNyra.PreviewRenderer().init(c, done, PyNyra.PreviewRenderProgressCallback())
        copy = PyNyra.PreviewRegionDoneCallback(done)
        del done
        probe.regionCalls(copy, N.Color(0.5, 0.25, 0.125), (1, 2, 4, 4))
        self.assertEqual(c.rects, [(1, 2, 4, 4)])
        # A marked rectangle reaches the collector pixel by pixel, row by row, far edges excluded.
        self.assertEqual(list(c.pixels), [(1, 2), (2, 2), (3, 2), (1, 3), (2, 3), (3, 3)])
        self.assertEqual(set(c.pixels.values()), {(0.5, 0.25, 0.125)})

    def test_plugin_manager_methods_on_a_preview_renderer(self):
        r = PyNyra.PreviewRenderer()
        self.assertIsInstance(r, PyNyra.AdvancedPluginRenderer)
        self.assertTrue(r.load_library(os.path.join(PLUGIN_DIR, "render", "nyra_*.so")))
        self.assertIsNotNone(r.new_plugin("TestRenderSettings", "/s"))
        self.assertIsNotNone(r.find_plugin("/S"))


if __name__ == "__main__":
    unittest.main()
