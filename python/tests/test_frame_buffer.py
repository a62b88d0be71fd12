"""What a script does with a renderer's frame buffers on the Qt platform the module starts: a render
into the frame buffer, the render-finished callable delivered by the Qt event loop, the plug-in
scene XML, the saved image and the redirect of finished regions into a paint target."""
import os
import sys
import tempfile
import threading
import time
import unittest

import PyNyra
import pynyra_probe as probe
from image_files import read_pixels

N = PyNyra.NUtils
PLUGIN_DIR = os.environ.get("NYRA_TEST_PLUGIN_DIR", "test_plugins")
WIDTH, HEIGHT = 24, 12
BACKGROUND = (0.25, 0.5, 1.0)


def new_renderer():
    r = PyNyra.BasicNyraRenderer()
    assert r.load_library(os.path.join(PLUGIN_DIR, "render", "nyra_*.so"))
    return r


def build_scene(renderer, slow_us=0, width=WIDTH, height=HEIGHT):
    """The render settings; the parameters must outlive the render."""
    settings = renderer.new_plugin("TestRenderSettings", "/settings")
    params = [N.DefIntParam("width", width), N.DefIntParam("height", height), N.DefIntParam("frames", 1),
              N.DefColorParam("background", N.Color(*BACKGROUND)), N.DefIntParam("slow_us", slow_us)]
    for p in params:
        settings.setParameter(p)
    return params


class Progress(PyNyra.BufferedUIProgressCallback):
    def __init__(self):
        PyNyra.BufferedUIProgressCallback.__init__(self)
        self.lines, self.totals = [], []

    def WriteLine(self, text):
        self.lines.append(text)

    def OnProgressTotalChanged(self, total):
        self.totals.append(total)


def wait_finished(renderer, seconds=30):
    end = time.monotonic() + seconds
    while not renderer.is_render_finished():
        if time.monotonic() > end:
            return False
        time.sleep(0.001)
    return True


def pump_until(condition, seconds=10):
    end = time.monotonic() + seconds
    while not condition() and time.monotonic() < end:
        probe.pumpQtEvents()
        time.sleep(0.001)
    return condition()


def device(c):
    r, g, b = (min(255, max(0, int(x * 256))) for x in c)
    return r + 256 * g + 65536 * b


class FrameBufferTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        PyNyra.init_nyra("")

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def test_the_frame_buffer_window_opens_through_the_modules_gui_handler(self):
        platform, _ = probe.qtWindows()
        self.assertEqual(platform, "offscreen")
        r = new_renderer()
        # Without frame buffers these do nothing.
        self.assertIsNone(r.show_nfb(False))
        self.assertFalse(r.save_nfb_image(os.path.join(self.dir.name, "none.png")))
        self.assertIsNone(r.destroy_nfb())
        for bad in (1, 0, None):
            with self.assertRaises(TypeError):
                r.show_nfb(bad)
        with self.assertRaises(TypeError):
            r.setup_nfb(-1)
        with self.assertRaises(TypeError):
            r.setup_nfb("window")

        r.setup_nfb(None)
        r.show_nfb(True)
        self.assertIn("Nyra frame buffer", probe.qtWindows()[1])
        r.show_nfb(False)
        self.assertNotIn("Nyra frame buffer", probe.qtWindows()[1])
        r.setup_nfb(0)  # the pair made before is released first
        r.show_nfb(True)
        self.assertEqual(probe.qtWindows()[1].count("Nyra frame buffer"), 1)
        r.destroy_nfb()
        r.destroy_nfb()
        self.assertNotIn("Nyra frame buffer", probe.qtWindows()[1])
        self.assertFalse(r.save_nfb_image(os.path.join(self.dir.name, "gone.png")))

    def test_render_into_the_frame_buffer_finish_on_the_event_loop_and_save(self):
        r = new_renderer()
        params = build_scene(r)
        xml = os.path.join(self.dir.name, "scene.xml")
        self.assertTrue(r.export_plugman_as_xml(xml))
        with open(xml, encoding="utf-8") as f:
            text = f.read()
        self.assertIn("TestRenderSettings", text)
        self.assertIn('<Param name="background" type="paramtype_color">', text)

        r.setup_nfb(None)
        finished = []
        r.set_render_finished_callback(lambda: finished.append(threading.get_ident()))
        progress = Progress()
        r.set_progress_callback(progress)
        r.render()
        self.assertTrue(wait_finished(r))
        self.assertIn("renderEnd", "".join(progress.lines))
        self.assertTrue(progress.totals and all(t > 0 for t in progress.totals), progress.totals)
        self.assertEqual(progress.GetDone(), 1)
        # The callable runs on the host thread, from its event loop or a later call into the
        # renderer (which runs the events waiting there), never on the render thread.
        self.assertTrue(pump_until(lambda: finished))
        self.assertEqual(finished, [threading.get_ident()])

        image = os.path.join(self.dir.name, "render.exr")
        self.assertTrue(r.save_nfb_image(image))
        pixels = read_pixels(image)
        self.assertEqual(pixels.shape[:2], (HEIGHT, WIDTH))
        for y, x in ((0, 0), (HEIGHT - 1, WIDTH - 1), (5, 7)):
            for c in range(3):
                self.assertAlmostEqual(float(pixels[y][x][c]), BACKGROUND[c], places=5)
        self.assertFalse(r.save_nfb_image(os.path.join(self.dir.name, "render.unknown")))
        self.assertFalse(r.save_nfb_image(os.path.join(self.dir.name, "no", "such", "folder.png")))
        r.set_progress_callback(None)
        del params

    def test_a_raising_finished_callable_is_reported_and_later_ones_still_arrive(self):
        reported = []
        old = sys.unraisablehook
        sys.unraisablehook = lambda u: reported.append(u.exc_type)
        calls = []

        def raising():
            calls.append(1)
            raise RuntimeError("finished")

        try:
            r = new_renderer()
            r.set_render_finished_callback(raising)
            for _ in range(2):
                params = build_scene(r)
                n = len(calls)
                r.render()
                self.assertTrue(wait_finished(r))
                self.assertTrue(pump_until(lambda: len(calls) > n))
                del params
        finally:
            sys.unraisablehook = old
        self.assertEqual(len(calls), 2)
        self.assertEqual(reported, [RuntimeError, RuntimeError])

    def test_a_cancelled_render_leaves_what_it_rendered_in_the_frame_buffer(self):
        class Cancels(Progress):
            """Cancels the render from its own thread at the first line that starts with the text,
            or once that many buckets are done."""

            def __init__(self, text=None, buckets=None):
                Progress.__init__(self)
                self.text, self.buckets = text, buckets

            def WriteLine(self, line):
                Progress.WriteLine(self, line)
                if self.text and line.startswith(self.text):
                    self.SetAbort(1)

            def OnProgressUpdate(self, done):
                if self.buckets and done >= self.buckets:
                    self.SetAbort(1)

        r = new_renderer()
        r.setup_nfb(None)
        # Before its image began: the frame buffer holds no image, and the save says so.
        params = build_scene(r)
        progress = Cancels(text="Starting the render sequence")
        r.set_progress_callback(progress)
        r.render()
        self.assertTrue(wait_finished(r))
        self.assertFalse(r.save_nfb_image(os.path.join(self.dir.name, "none.exr")))
        self.assertTrue(any("no render has drawn into the frame buffer" in line for line in progress.lines),
                        progress.lines)
        self.assertEqual(os.listdir(self.dir.name), [])
        # After a few of its 80 buckets: those are saved, the others stay black.
        params = build_scene(r, slow_us=200, width=160, height=120)
        progress = Cancels(buckets=4)
        r.set_progress_callback(progress)
        r.render()
        self.assertTrue(wait_finished(r))
        path = os.path.join(self.dir.name, "part.exr")
        self.assertTrue(r.save_nfb_image(path))
        pixels = read_pixels(path)
        self.assertEqual(pixels.shape[:2], (120, 160))
        rendered = sum(1 for row in pixels for p in row if abs(float(p[2]) - BACKGROUND[2]) < 1e-5)
        self.assertTrue(0 < rendered < 160 * 120, rendered)
        r.set_progress_callback(None)
        del params

    def test_frame_buffers_stay_while_a_render_runs(self):
        r = new_renderer()
        params = build_scene(r, slow_us=300)
        r.setup_nfb(None)
        r.render()
        r.destroy_nfb()  # refused: the render writes into the pair
        r.setup_nfb(None)  # refused too
        self.assertTrue(wait_finished(r))
        self.assertTrue(r.save_nfb_image(os.path.join(self.dir.name, "kept.exr")))
        del params

    def test_redirect_paints_finished_regions_into_a_paint_target(self):
        r = new_renderer()
        self.assertIsNone(r.stop_redirect())  # none set: nothing happens
        with self.assertRaises(TypeError):
            r.redirect_to_hdc(-1)
        key = probe.newPaintTarget()
        try:
            r.redirect_to_hdc(key)
            r.setup_nfb(None)  # the redirect now feeds the new pair's second buffer
            params = build_scene(r)
            r.render()
            self.assertTrue(wait_finished(r))
            corners = [(0, 0), (WIDTH - 1, HEIGHT - 1)]
            width, height, paints, pixels = probe.paintTargetState(key, corners)
            self.assertGreaterEqual((width, height), (WIDTH, HEIGHT))
            self.assertGreater(paints, 0)
            self.assertEqual(set(pixels.values()), {device(BACKGROUND)})

            r.stop_redirect()
            params = build_scene(r)
            r.render()
            self.assertTrue(wait_finished(r))
            self.assertEqual(probe.paintTargetState(key, [])[2], paints, "no painting after stop_redirect")
            del params
        finally:
            probe.dropPaintTarget(key)


if __name__ == "__main__":
    unittest.main()
