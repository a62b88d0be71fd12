"""A renderer's lifetime against its render: clear() and the interpreter's exit stop a running render
before anything it uses goes, a renderer whose last reference goes while it renders renders on to
its end and is freed then, and a call on a render's own thread does not wait for that render. The
script's other threads: look-ups and deletions while a render's end deletes the scene, a child forked
during or after a render, and a host thread that ends before the interpreter does."""
import gc
import os
import subprocess
import sys
import textwrap
import threading
import time
import unittest
import weakref

import PyNyra
from nyra_test_util import Lines, SANITIZER_RUNTIMES
import pynyra_probe as probe

N = PyNyra.NUtils
PLUGIN_DIR = os.environ.get("NYRA_TEST_PLUGIN_DIR", "test_plugins")
# A render far longer than any test waits for: it ends only when it is stopped.
ENDLESS = {"width": 64, "height": 64, "frames": 50, "slow_us": 2000}


def renderer(cls=PyNyra.BasicNyraRenderer, **values):
    """A renderer with the test render settings of the values; the plug-in keeps its parameters."""
    r = cls()
    assert r.load_library(os.path.join(PLUGIN_DIR, "render", "nyra_*.so"))
    settings = r.new_plugin("TestRenderSettings", "/settings")
    for name, value in dict({"width": 16, "height": 8, "first_frame": 0, "frames": 1}, **values).items():
        settings.setParameter(N.DefIntParam(name, value))
    settings.setParameter(N.DefRealParam("fps", 25.0))
    return r


def params_renderer():
    """A renderer with the test render plug-ins and TestParams loaded, its scene, and the size
    parameters of a 4 x 4 render."""
    r = PyNyra.BasicNyraRenderer()
    assert r.load_library(os.path.join(PLUGIN_DIR, "render", "nyra_*.so"))
    assert r.load_library(os.path.join(os.environ["NYRA_PARAMS_PLUGIN_DIR"], "nyra_*.so"))
    return r, r.getScene(), [N.DefIntParam(name, 4) for name in ("width", "height")]


def settings_of_4_by_4(r, size):
    """The render settings of the 4 x 4 render, made again when a render's end has deleted them."""
    if r.find_plugin("/settings") is None:
        settings = r.new_plugin("TestRenderSettings", "/settings")
        for param in size:
            settings.setParameter(param)


def wait(condition, seconds=60):
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            return False
        time.sleep(0.002)  # without the interpreter lock: the render's lines come meanwhile
    return True


def started(lines):
    return wait(lambda: any("Rendering image" in line for line in lines))


class StopTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        PyNyra.init_nyra("")

    def test_clear_during_a_render_stops_it_before_the_instances_go(self):
        r = renderer(**ENDLESS)
        progress = Lines()
        r.set_progress_callback(progress)
        r.render()
        self.assertTrue(started(progress.lines))
        r.clear()
        self.assertTrue(r.is_render_finished())
        self.assertEqual((progress.GetAbort(), progress.GetDone()), (1, 1))
        self.assertIn("Rendering aborted", progress.lines)
        self.assertIsNone(r.find_plugin("/settings"))
        # The renderer renders the next scene to its end.
        progress.lines.clear()
        settings = r.new_plugin("TestRenderSettings", "/settings")
        settings.setParameter(N.DefIntParam("frames", 1))
        r.render()
        self.assertTrue(wait(r.is_render_finished))
        self.assertEqual((progress.GetAbort(), progress.GetDone()), (0, 1))
        self.assertIn("Render sequence finished", progress.lines)
        r.set_progress_callback(None)

    def test_clear_of_a_preview_another_thread_renders(self):
        class Collector(PyNyra.PreviewOutputCollector):
            pixels = 0

            def setPixel(self, x, y, c):
                Collector.pixels += 1

            def updateRect(self, x0, y0, x1, y1):
                pass

        r = renderer(PyNyra.PreviewRenderer, **ENDLESS)
        progress = PyNyra.PreviewRenderProgressCallback()
        r.init(Collector(), PyNyra.PreviewRegionDoneCallback(), progress)
        thread = threading.Thread(target=r.render)
        thread.start()
        self.assertTrue(wait(lambda: Collector.pixels > 0))
        r.clear()
        self.assertEqual((progress.GetAbort(), progress.GetDone()), (1, 1), "the preview has ended")
        thread.join(5)
        self.assertFalse(thread.is_alive())
        self.assertIsNone(r.find_plugin("/settings"))

    def test_a_call_on_the_renders_own_thread_does_not_wait_for_it(self):
        # The progress callback runs on the render's threads: cancelling or clearing there asks the
        # render to abort and returns; the instances go at the render's end.
        for method in ("cancel_render", "clear"):
            with self.subTest(method=method):
                r = renderer(**ENDLESS)

                class Stopping(Lines):
                    def WriteLine(self, text):
                        Lines.WriteLine(self, text)
                        if "Rendering image" in text:
                            getattr(r, method)()

                progress = Stopping()
                r.set_progress_callback(progress)
                r.render()
                self.assertTrue(wait(r.is_render_finished))
                self.assertEqual((progress.GetAbort(), progress.GetDone()), (1, 1))
                self.assertIn("Rendering aborted", progress.lines)
                self.assertIsNone(r.find_plugin("/settings"))
                r.set_progress_callback(None)
                del r


class ReleaseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        PyNyra.init_nyra("")

    def test_a_renderer_dropped_while_it_renders_renders_on_and_is_freed_at_the_end(self):
        lines = []
        r = renderer(width=64, height=64, frames=4, slow_us=2000)  # a few seconds
        progress = Lines(lines)
        r.set_progress_callback(progress)
        callback = weakref.ref(progress)
        del progress  # the renderer keeps it
        r.render()
        self.assertTrue(started(lines))
        self.assertFalse(r.is_render_finished())
        del r
        gc.collect()
        self.assertIsNotNone(callback(), "the render goes on with its callback")
        # The end of the render reaches the host thread through its Qt events, where the renderer
        # and what it kept go.
        self.assertTrue(wait(lambda: probe.pumpQtEvents() is None and callback() is None))
        self.assertEqual(sum("frameBegin" in line for line in lines), 4, lines)
        self.assertIn("Render sequence finished", lines)
        self.assertNotIn("Rendering aborted", lines)

    def test_dropped_renderers_whose_plugins_refer_to_each_other_are_freed(self):
        # The demo's instances refer to each other through parameters set from Python, and each
        # instance's object keeps its renderer alive: the collector frees each renderer all the same.
        import demo_scene
        plugin_dir = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(PyNyra.__file__))), "plugins")
        freed = []
        for _ in range(20):
            r = PyNyra.BasicNyraRenderer()
            self.assertTrue(r.load_library(os.path.join(plugin_dir, "nyra_*.so")))
            scene = demo_scene.Scene(r)
            demo_scene.build(scene, 16, 12)
            freed.append(weakref.ref(r))
            del r, scene
        gc.collect()
        self.assertEqual([ref() for ref in freed], [None] * 20)
        # An instance's object the script still holds keeps its renderer, and its parameters work.
        r = PyNyra.BasicNyraRenderer()
        self.assertTrue(r.load_library(os.path.join(plugin_dir, "nyra_*.so")))
        scene = demo_scene.Scene(r)
        demo_scene.build(scene, 16, 12)
        kept, ref = scene.params[-1], weakref.ref(r)
        node = r.find_plugin("/Node_%d" % scene.count)
        del r, scene
        gc.collect()
        self.assertIsNotNone(ref())
        self.assertIsNotNone(node)
        node.setParameter(kept)
        del node, kept
        gc.collect()
        self.assertIsNone(ref())


class LookupTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        PyNyra.init_nyra("")

    def test_lookups_and_changes_while_renders_end(self):
        # Each render's end deletes the scene on the render's thread while the script looks it up
        # and sets a parameter of what it found; the script makes the scene again for the next.
        r = PyNyra.BasicNyraRenderer()
        self.assertTrue(r.load_library(os.path.join(PLUGIN_DIR, "render", "nyra_*.so")))
        size = [N.DefIntParam(name, 4) for name in ("width", "height")]
        found = gone = 0
        for _ in range(2000):
            settings_of_4_by_4(r, size)
            r.render()
            while not r.is_render_finished():
                settings = r.find_plugin("/settings")
                if settings is None:
                    continue
                found += 1
                try:
                    settings.setParameter(size[0])
                except RuntimeError:
                    gone += 1  # deleted by the render's end after the look-up
        self.assertGreater(found, 0)
        self.assertIsNotNone(r.find_plugin("/settings") or r.new_plugin("TestRenderSettings", "/settings"))


    def test_deletions_from_another_thread_while_renders_end(self):
        # The host thread renders the 4 x 4 scene over and over; another thread makes an instance and
        # deletes it through the scene, racing each render's end, which deletes every instance on the
        # render's thread (one it took out first is its own to delete, and its object raises from then on).
        r, scene, size = params_renderer()
        # Without a render the scene deletes at once, and the object refuses to be used.
        made = r.new_plugin("TestParams", "")
        self.assertEqual(scene.deletePlugin(made), 1)
        with self.assertRaises(RuntimeError):
            made.setParameter(size[0])
        answers, failures = {0: 0, 1: 0, "gone": 0}, []
        stop = threading.Event()

        def delete_loop():
            try:
                while not stop.is_set():
                    made = r.new_plugin("TestParams", "")
                    if made is None:
                        continue
                    try:
                        answer = scene.deletePlugin(made)
                    except RuntimeError:
                        answers["gone"] += 1  # deleted by a render's end before the call
                        continue
                    answers[answer] += 1
            except BaseException as error:
                failures.append(error)
                raise

        deleter = threading.Thread(target=delete_loop)
        deleter.start()
        renders = 0
        end = time.monotonic() + 30
        try:
            while time.monotonic() < end and deleter.is_alive():
                settings_of_4_by_4(r, size)
                r.render()
                renders += 1
                self.assertTrue(wait(r.is_render_finished))
        finally:
            stop.set()
            deleter.join()
        self.assertEqual(failures, [])
        self.assertGreater(renders, 0)
        self.assertGreater(answers[1], 0, answers)

    def test_an_object_never_answers_for_another_instance_under_its_id(self):
        # Each render's end takes every instance out of the table while the script keeps making
        # instances again under the same ids: an object answers its instance's id (and the scene
        # finds that very instance under it) until it raises, from the moment its instance left.
        r, scene, size = params_renderer()
        ids = range(100, 108)
        objects = {}
        checked = others = 0
        end = time.monotonic() + 5
        while time.monotonic() < end:
            settings_of_4_by_4(r, size)
            r.render()
            while not r.is_render_finished():
                for wanted in ids:
                    p = objects.get(wanted) or scene.findPlugin(wanted) or scene.createPlugin("TestParams", "", wanted)
                    objects[wanted] = p
                    try:
                        id = p.getInstanceID()
                    except RuntimeError:
                        objects[wanted] = None  # its instance has left: made again next time
                        continue
                    found = scene.findPlugin(id) or scene.createPlugin("TestParams", "", id)
                    checked += 1
                    if found is not p:
                        try:
                            p.getInstanceID()
                            others += 1  # answered an id that is another instance's
                        except RuntimeError:
                            pass
        self.assertGreater(checked, 0)
        self.assertEqual(others, 0)

    def test_instances_made_in_one_renderer_while_anothers_render_ends_are_its_own(self):
        # Two renderers render in turn; each render's end frees its instances while the script
        # makes the other's scene, whose new instances may take the addresses just freed: none of
        # them may be taken for one its manager deleted.
        renderers = [params_renderer() for _ in range(2)]
        refused = made = 0
        end = time.monotonic() + 5
        while time.monotonic() < end:
            for r, scene, size in renderers:
                if not r.is_render_finished():
                    continue
                try:
                    settings_of_4_by_4(r, size)
                    for _ in range(4):
                        r.new_plugin("TestParams", "").setParameter(size[0])
                        made += 1
                except RuntimeError:
                    refused += 1
                r.render()
        for r, _, _ in renderers:
            self.assertTrue(wait(r.is_render_finished))
        self.assertGreater(made, 0)
        self.assertEqual(refused, 0)

    def test_fresh_parameters_set_while_renders_run(self):
        # Each change hands the settings a new object while the render's thread may be reading the
        # one it replaces: the replaced one was freed at once.
        r = PyNyra.BasicNyraRenderer()
        self.assertTrue(r.load_library(os.path.join(PLUGIN_DIR, "render", "nyra_*.so")))
        settings = r.new_plugin("TestRenderSettings", "/settings")
        changes = 0
        for _ in range(300):
            if r.find_plugin("/settings") is None:
                settings = r.new_plugin("TestRenderSettings", "/settings")
            settings.setParameter(N.DefIntParam("height", 4))
            r.render()
            while not r.is_render_finished():
                try:
                    settings.setParameter(N.DefIntParam("width", 4))
                    changes += 1
                except RuntimeError:
                    settings = r.find_plugin("/settings") or r.new_plugin("TestRenderSettings", "/settings")
        self.assertGreater(changes, 0)


# The child scripts: a render runs when the script ends. An atexit function registered before the
# module is imported runs after the module's teardown and reports what it left.
CHILD = textwrap.dedent("""
    import atexit, os, sys, time
    kept = {}
    atexit.register(lambda: print("after the teardown: abort %d done %d" % (kept["p"].GetAbort(), kept["p"].GetDone()),
                                  flush=True))
    import PyNyra
    sys.path.insert(0, os.path.dirname(os.environ["NYRA_LIFETIME_TEST"]))
    import test_renderer_lifetime as t
    PyNyra.init_nyra("")
    r = t.renderer(**t.ENDLESS) if os.environ["NYRA_SCENE"] == "test" else None
    if r is None:
        import demo_scene
        # Large enough that its render (0.35 s at 480 x 360 on every core) lasts past the check.
        r, scene, _ = demo_scene.prepare(1440, 1080, quiet=True)
    kept["p"] = p = t.Lines()
    r.set_progress_callback(p)
    r.render()
    assert t.wait(lambda: p.lines)
    time.sleep(0.3)
    print("rendering: %s" % (not r.is_render_finished()), flush=True)
""")

ENDINGS = {
    "sys.exit": "sys.exit(0)",
    "the script's end": "",
    "an uncaught exception": "raise RuntimeError('the script fails')",
    "the last reference dropped": "del r\nif 'scene' in dir(): del scene\nsys.exit(0)",
}


class ExitTest(unittest.TestCase):
    def run_child(self, scene, ending):
        env = dict(os.environ, NYRA_SCENE=scene, NYRA_LIFETIME_TEST=os.path.abspath(__file__))
        return subprocess.run([sys.executable, "-c", CHILD + ending], env=env, capture_output=True, text=True,
                              timeout=300)

    def test_the_interpreters_exit_stops_the_render_first(self):
        for scene in ("test", "demo"):
            for name, ending in ENDINGS.items():
                with self.subTest(scene=scene, ending=name):
                    run = self.run_child(scene, ending)
                    failing = name == "an uncaught exception"
                    self.assertEqual(run.returncode, 1 if failing else 0, run.stderr[-2000:])
                    self.assertIn("rendering: True", run.stdout)
                    self.assertIn("after the teardown: abort 1 done 1", run.stdout, run.stderr[-2000:])
                    self.assertEqual("Traceback" in run.stderr, failing, run.stderr[-2000:])


# The script forks while a render runs or after it has ended (NYRA_FORK_WHEN); the child ends at once
# as a forked helper does.
FORKING = textwrap.dedent("""
    import os, sys, time
    import PyNyra
    sys.path.insert(0, os.path.dirname(os.environ["NYRA_LIFETIME_TEST"]))
    import test_renderer_lifetime as t
    PyNyra.init_nyra("")
    r = t.renderer(width=64, height=64, frames=2, slow_us=2000)  # a second or two
    p = t.Lines()
    r.set_progress_callback(p)
    r.render()
    assert t.started(p.lines)
    if os.environ["NYRA_FORK_WHEN"] == "after":
        assert t.wait(r.is_render_finished)
    forked = time.monotonic()
    child = os.fork()
    if child == 0:
        sys.exit(0)
    status = None
    while status is None and time.monotonic() - forked < 30:
        done, code = os.waitpid(child, os.WNOHANG)
        if done:
            status = code
        else:
            time.sleep(0.005)
    if status is None:
        os.kill(child, 9)
        os.waitpid(child, 0)
    print("child: status %s after %.3f s" % (status, time.monotonic() - forked), flush=True)
    print("rendering: %s" % (not r.is_render_finished()), flush=True)
    assert t.wait(r.is_render_finished)
    print("parent: %d frames, aborted %s" % (sum("frameBegin" in l for l in p.lines), "Rendering aborted" in p.lines),
          flush=True)
""")

# A progress callback on a render thread forks once; the child leaves the callback as
# NYRA_CHILD_ENDS says, through a subclass's override or a PyQtProgressCallback's callable.
FORKING_CALLBACK = textwrap.dedent("""
    import os, sys, time
    import PyNyra
    sys.path.insert(0, os.path.dirname(os.environ["NYRA_LIFETIME_TEST"]))
    import test_renderer_lifetime as t
    PyNyra.init_nyra("")
    ends = os.environ["NYRA_CHILD_ENDS"]
    children = []
    lines = []

    def write_line(text):
        lines.append(text)
        if children or "frameBegin" not in text:
            return
        child = os.fork()
        if child:
            children.append(child)
            return
        print("child: in the callback")  # reaches the pipe only if the child flushes its streams
        if ends == "exit 4":
            sys.exit(4)
        if ends == "exit with a text":
            sys.exit("the child's text")
        if ends == "raises":
            raise ValueError("the child's error")

    class Lines(PyNyra.BufferedUIProgressCallback):
        def WriteLine(self, text):
            write_line(text)

        def OnProgressTotalChanged(self, total):
            pass

        def OnProgressUpdate(self, progress):
            pass

    if os.environ["NYRA_CALLBACK"] == "override":
        p = Lines()
    else:
        p = PyNyra.PyQtProgressCallback()
        p.SetCallbackFunctions(write_line, None, None)
    r = t.renderer(width=16, height=16, frames=2, slow_us=1000)
    r.set_progress_callback(p)
    r.render()
    assert t.wait(r.is_render_finished)
    _, status = os.waitpid(children[0], 0)
    print("child: signal %d status %d" % (os.WTERMSIG(status) if os.WIFSIGNALED(status) else 0,
                                          os.WEXITSTATUS(status) if os.WIFEXITED(status) else -1), flush=True)
    print("parent: %d frames" % sum("frameBegin" in l for l in lines), flush=True)
""")

# A worker thread is the host thread: it imports the module, shows the frame buffer and renders to
# the end; the renderer stays in a global after the thread has ended.
WORKER = textwrap.dedent("""
    import os, sys, threading
    sys.path.insert(0, os.path.dirname(os.environ["NYRA_LIFETIME_TEST"]))
    kept = {}

    def work():
        import PyNyra
        import test_renderer_lifetime as t
        PyNyra.init_nyra("")
        r = t.renderer()
        r.setup_nfb(None)
        r.show_nfb(True)
        r.render()
        assert t.wait(r.is_render_finished)
        kept["renderer"] = r

    worker = threading.Thread(target=work)
    worker.start()
    worker.join()
    print("the worker has ended: %s" % ("renderer" in kept), flush=True)
""")


# The sanitizers' runtimes take their own locks (their allocators') in a forked child's exit, which a
# thread of the parent may have held when it forked: such a child can hang in the runtime itself.
SANITIZED = bool(SANITIZER_RUNTIMES)


class OtherThreadsTest(unittest.TestCase):
    def run_script(self, script, **env):
        env = dict(os.environ, NYRA_LIFETIME_TEST=os.path.abspath(__file__), **env)
        return subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, timeout=120)

    @unittest.skipIf(SANITIZED, "a forked child of a multi-threaded process can hang in a sanitizer's runtime")
    def test_a_child_forked_during_or_after_a_render_exits_at_once_and_the_render_goes_on(self):
        # The child has none of the pool's 9 threads (the render's and its 8 bucket threads), idle
        # or rendering: its exit waits for none of them (it took 2 s for each).
        for when in ("during", "after"):
            with self.subTest(when=when):
                run = self.run_script(FORKING, NYRA_FORK_WHEN=when, NYRA_RENDER_THREADS="8")
                self.assertEqual(run.returncode, 0, run.stderr[-2000:])
                child = [line.split() for line in run.stdout.splitlines() if line.startswith("child:")]
                self.assertEqual(len(child), 1, run.stdout)
                self.assertEqual(child[0][2], "0", run.stdout)  # the exit status, as waitpid gives it
                self.assertLess(float(child[0][4]), 1.0, run.stdout)
                self.assertIn("rendering: %s" % (when == "during"), run.stdout)
                self.assertIn("parent: 2 frames, aborted False", run.stdout)

    @unittest.skipIf(SANITIZED, "a forked child of a multi-threaded process can hang in a sanitizer's runtime")
    def test_a_child_forked_in_a_render_threads_callback_ends_with_its_exit_status(self):
        # The child holds none of the renderer's other threads: it ends as it leaves the callback,
        # as a forked child's exit does, and the parent's render goes on.
        cases = (("returns", 0, None), ("exit 4", 4, None), ("exit with a text", 1, "the child's text"),
                 ("raises", 1, "ValueError: the child's error"))
        for callback in ("override", "callable"):
            for ends, status, said in cases:
                with self.subTest(callback=callback, ends=ends):
                    run = self.run_script(FORKING_CALLBACK, NYRA_CHILD_ENDS=ends, NYRA_CALLBACK=callback,
                                          NYRA_RENDER_THREADS="4")
                    self.assertEqual(run.returncode, 0, run.stderr[-2000:])
                    self.assertIn("child: signal 0 status %d" % status, run.stdout, run.stderr[-2000:])
                    self.assertEqual(run.stdout.count("child: in the callback"), 1, run.stdout)
                    self.assertIn("parent: 2 frames", run.stdout)
                    if said:
                        self.assertIn(said, run.stderr)
                    self.assertNotIn("Fatal Python error", run.stderr)

    def test_the_interpreter_exits_after_the_host_thread_that_showed_the_frame_buffer_has_ended(self):
        run = self.run_script(WORKER)
        self.assertEqual(run.returncode, 0, run.stderr[-2000:])
        self.assertIn("the worker has ended: True", run.stdout)


if __name__ == "__main__":
    unittest.main()
