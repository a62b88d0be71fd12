"""Rendering from Python: plug-ins loaded by folder and mask, a render on the renderer's own
thread, and progress lines and totals reaching a Python subclass from that thread."""
import os
import threading
import time
import unittest

import PyNyra

N = PyNyra.NUtils
PLUGIN_DIR = os.environ.get("NYRA_TEST_PLUGIN_DIR", "test_plugins")


class Recorder(PyNyra.BufferedUIProgressCallback):
    def __init__(self):
        PyNyra.BufferedUIProgressCallback.__init__(self)
        self.lines = []
        self.totals = []
        self.updates = []
        self.threads = set()

    def WriteLine(self, text):
        self.threads.add(threading.get_ident())
        self.lines.append(text)

    def OnProgressTotalChanged(self, total):
        self.totals.append(total)

    def OnProgressUpdate(self, progress):
        self.updates.append(progress)


def build_scene(renderer, frames=2, slow_us=0, width=16, height=8, fail=0):
    """A render-settings plug-in with its parameters; the parameters must outlive the render."""
    settings = renderer.new_plugin("TestRenderSettings", "/settings")
    params = [N.DefIntParam("width", width), N.DefIntParam("height", height), N.DefIntParam("first_frame", 0),
              N.DefIntParam("frames", frames), N.DefIntParam("slow_us", slow_us), N.DefRealParam("fps", 25.0),
              N.DefIntParam("fail", fail)]
    for p in params:
        settings.setParameter(p)
    return settings, params


def wait_finished(renderer, seconds=30):
    end = time.monotonic() + seconds
    while not renderer.is_render_finished():
        if time.monotonic() > end:
            return False
        time.sleep(0.001)  # releases the interpreter lock for the render thread
    return True


class RendererTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        PyNyra.init_nyra("")

    def test_arguments_and_scene_file_list(self):
        with self.assertRaises(TypeError):
            PyNyra.BasicNyraRenderer(0)
        r = PyNyra.BasicNyraRenderer()
        self.assertIsInstance(r, PyNyra.AdvancedPluginManager)
        self.assertFalse(hasattr(PyNyra.AdvancedPluginRenderer, "render"))
        for bad in (0, 1):
            with self.assertRaises(TypeError):
                r.use_lowThreadPriority(bad)
        self.assertIsNone(r.use_lowThreadPriority(True))
        r.append_to_xml_scene("a.xml")
        r.append_to_xml_scene("b.xml")
        self.assertEqual(r.get_xml_scene_count(), 2)
        self.assertEqual(r.get_xml_scene_file_at_index(1), "b.xml")
        self.assertIsNone(r.get_xml_scene_file_at_index(2))
        self.assertIsNone(r.get_xml_scene_file_at_index(-1))
        self.assertIsNone(r.set_render_finished_callback(5))
        self.assertIsNone(r.cancel_render())  # nothing runs
        self.assertTrue(r.is_render_finished())

    def test_plugins_by_folder_and_mask(self):
        r = PyNyra.BasicNyraRenderer()
        self.assertFalse(r.load_library(os.path.join(PLUGIN_DIR, "nyra_NoSuchLibrary*.so")))
        self.assertTrue(r.load_library(os.path.join(PLUGIN_DIR, "render", "nyra_*.so")))
        self.assertIsNone(r.new_plugin("NoSuchType", "/x"))
        p = r.new_plugin("TestRenderSettings", b"/Settings".decode())
        self.assertIsInstance(p, N.NyraPlugin)
        self.assertIsNotNone(r.find_plugin("/SETTINGS"))
        self.assertIsNone(r.find_plugin(r.generate_unique_url()))

    def test_render_reports_lines_and_totals_from_the_render_thread(self):
        r = PyNyra.BasicNyraRenderer()
        self.assertTrue(r.load_library(os.path.join(PLUGIN_DIR, "render", "nyra_*.so")))
        _, params = build_scene(r, frames=2, slow_us=50)
        progress = Recorder()
        r.set_progress_callback(progress)
        r.render()
        self.assertTrue(wait_finished(r))
        self.assertEqual(progress.GetDone(), 1)
        self.assertEqual(progress.GetAbort(), 0)
        joined = "".join(progress.lines)
        self.assertIn("renderBegin", joined)
        self.assertEqual(joined.count("frameBegin"), 2, progress.lines)
        self.assertIn("renderEnd", joined)
        self.assertNotIn(threading.get_ident(), progress.threads, "lines come from the render threads")
        self.assertTrue(progress.totals and all(t > 0 for t in progress.totals), progress.totals)
        self.assertTrue(progress.updates)
        self.assertIsNone(r.find_plugin("/settings"), "a render deletes the scene's plug-ins")
        r.set_progress_callback(None)
        del params

    def test_a_render_that_cannot_run_ends_with_one_error_line(self):
        cases = (
            ({"width": 0}, "The image size 0 x 8 is not positive; nothing is rendered"),
            ({"height": -1}, "The image size 16 x -1 is not positive; nothing is rendered"),
            ({"width": 100000, "height": 100000},
             "An image of 100000 x 100000 pixels does not fit in memory; nothing is rendered"),
            ({"fail": 1}, "The render failed: std::bad_alloc"),
            ({"fail": 2}, "The render failed: the test plug-in fails its frame"),
        )
        for values, text in cases:
            with self.subTest(values=values):
                r = PyNyra.BasicNyraRenderer()
                self.assertTrue(r.load_library(os.path.join(PLUGIN_DIR, "render", "nyra_*.so")))
                _, params = build_scene(r, frames=2, **values)
                progress = Recorder()
                r.set_progress_callback(progress)
                r.render()
                self.assertTrue(wait_finished(r))
                self.assertEqual(progress.GetDone(), 1)
                self.assertEqual([line for line in progress.lines if text in line], [text], progress.lines)
                self.assertEqual(progress.totals, [], "no bucket total is reported")
                self.assertIn("renderEnd", "".join(progress.lines), "the render's end still runs")
                # The renderer takes the next render.
                _, more = build_scene(r, frames=1)
                r.render()
                self.assertTrue(wait_finished(r))
                self.assertTrue(progress.totals)
                r.set_progress_callback(None)
                del params, more

    def test_cancel_waits_without_the_interpreter_lock(self):
        r = PyNyra.BasicNyraRenderer()
        self.assertTrue(r.load_library(os.path.join(PLUGIN_DIR, "render", "nyra_*.so")))
        _, params = build_scene(r, frames=50, slow_us=2000)
        progress = Recorder()
        r.set_progress_callback(progress)
        r.render()
        self.assertFalse(r.is_render_finished())
        r.cancel_render()
        self.assertTrue(r.is_render_finished())
        self.assertEqual(progress.GetAbort(), 1)
        del params

    def test_a_raising_override_is_reported_and_the_render_goes_on(self):
        class Raising(PyNyra.SimplifiedProgressCallback):
            calls = 0

            def WriteLine(self, text):
                Raising.calls += 1
                raise RuntimeError("boom")

        import sys
        reported = []
        old = sys.unraisablehook
        sys.unraisablehook = lambda u: reported.append(u.exc_type)
        try:
            r = PyNyra.BasicNyraRenderer()
            self.assertTrue(r.load_library(os.path.join(PLUGIN_DIR, "render", "nyra_*.so")))
            _, params = build_scene(r, frames=1)
            progress = Raising()
            r.set_progress_callback(progress)
            r.render()
            self.assertTrue(wait_finished(r))
        finally:
            sys.unraisablehook = old
        self.assertGreater(Raising.calls, 1)
        self.assertEqual(len(reported), Raising.calls)
        self.assertTrue(all(t is RuntimeError for t in reported))
        self.assertEqual(progress.GetDone(), 1)
        del params


class ProgressCallbackTest(unittest.TestCase):
    def test_buffered_forwards_totals_and_throttles_progress(self):
        p = Recorder()
        p.SetTotal(200)
        for v in (5, 10, 200):
            p.SetProgress(v)
        self.assertEqual(p.totals, [200])
        self.assertEqual(p.updates, [10, 200])

    def test_dump_msg_is_one_literal_line(self):
        p = Recorder()
        p.DumpMsg(0, 20000, "100%s done", 1, 2)
        self.assertEqual(len(p.lines), 1)
        self.assertIn("100%s done", p.lines[0])

    def test_pyqt_forwards_to_its_callables(self):
        p = PyNyra.PyQtProgressCallback()
        p.WriteLine("silent")  # no callables: nothing happens
        p.SetTotal(10)
        lines, totals, updates = [], [], []
        first = lambda text: lines.append(("first", text))
        p.SetCallbackFunctions(first, totals.append, updates.append)
        p.SetCallbackFunctions(lines.append, totals.append, None)
        p.WriteLine("a line")
        p.SetTotal(100)
        p.SetProgress(100)
        self.assertEqual(lines, ["a line"])
        self.assertEqual(totals, [100])
        self.assertEqual(updates, [])

        class Sub(PyNyra.PyQtProgressCallback):
            def WriteLine(self, text):
                PyNyra.PyQtProgressCallback.WriteLine(self, "sub: " + text)

        s = Sub()
        got = []
        s.SetCallbackFunctions(got.append, None, None)
        s.DumpMsg(0, 20000, "x")
        self.assertEqual(len(got), 1)
        self.assertTrue(got[0].startswith("sub: "), got)

    def test_abstract_methods(self):
        with self.assertRaises(NotImplementedError):
            PyNyra.SimplifiedProgressCallback.WriteLine(Recorder(), "x")
        with self.assertRaises(NotImplementedError):
            PyNyra.BufferedUIProgressCallback.OnProgressUpdate(Recorder(), 1)
        with self.assertRaises(TypeError):
            PyNyra.BasicNyraRenderer().set_progress_callback(5)


if __name__ == "__main__":
    unittest.main()
