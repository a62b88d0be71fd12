"""A cancel of the demo scene with 100,000 spheres added: cancel_render returns once the render has
ended, while the render's end deletes the scene's instances after it; the deleted instances'
objects refuse to be used at once, their ids and names are free, and an instance made right after
the cancel outlives that deleting. bench/large_scene_cancel.py times the cancel."""
import os
import time
import unittest

import PyNyra

import demo_scene

SANITIZED = any(name in os.environ.get("LD_PRELOAD", "") for name in ("libasan", "libtsan"))
SPHERES = 100_000
# The render's set-up of the spheres takes a few seconds (much longer under a sanitizer).
START_SECONDS = 120.0 * (5 if SANITIZED else 1)


class TimedLines(demo_scene.TerminalProgress):
    def __init__(self):
        demo_scene.TerminalProgress.__init__(self, quiet=True)
        self.times = []

    def WriteLine(self, text):
        self.times.append(time.monotonic())
        demo_scene.TerminalProgress.WriteLine(self, text)


class LargeSceneCancelTest(unittest.TestCase):
    def cancelled(self, at="Light cache: tracing"):
        """The time cancel_render took on a render of the scene cancelled once a line starting
        with `at` is written (by default as it starts its light cache, "Starting the render
        sequence" during the set-up of the spheres) and how long it returned after the render's
        last line, and what the test needs afterwards."""
        renderer, scene, _ = demo_scene.prepare(64, 48, quiet=True)
        progress = TimedLines()
        renderer.set_progress_callback(progress)
        sphere = None
        for i in range(SPHERES):
            sphere = scene.plugin("GeomSphere", radius=0.004)
            scene.plugin("Node", geometry=sphere,
                         transform=demo_scene.translation(0.01 * (i % 200) - 1.0, 4.0, 0.01 * (i // 200) - 2.5))
        renderer.render()
        end = time.monotonic() + START_SECONDS
        while not any(line.startswith(at) for line in progress.lines):
            self.assertLess(time.monotonic(), end, "the render wrote no line starting with \"%s\"" % at)
            self.assertFalse(renderer.is_render_finished(), progress.lines)
            time.sleep(0.001)
        start = time.monotonic()
        renderer.cancel_render()
        returned = time.monotonic()
        self.assertEqual(progress.lines[-1], "Render sequence finished")
        return returned - start, returned - progress.times[-1], renderer, scene, progress, sphere

    def test_a_cancel_ends_the_render_and_the_deleting_loses_nothing(self):
        for attempt in range(2):
            _, _, renderer, scene, progress, sphere = self.cancelled()
            self.assertTrue(renderer.is_render_finished())
            self.assertIn("Rendering aborted", progress.lines)
            if attempt:
                continue
            # The scene's instances are out of the table: their objects refuse to be used and
            # their names are free; the host's ids start again at 1.
            with self.assertRaises(RuntimeError):
                sphere.getInstanceID()
            self.assertIsNone(renderer.find_plugin("/GeomSphere_%d" % (2 * SPHERES)))
            made = renderer.new_plugin("GeomSphere", "/after the cancel")
            self.assertEqual(made.getInstanceID(), 1)
            # destroy_nfb waits for the deleting to end (as render does); the instance made
            # meanwhile stays.
            renderer.destroy_nfb()
            self.assertIs(renderer.find_plugin("/after the cancel"), made)
            self.assertEqual(made.getInstanceID(), 1)
            renderer.set_progress_callback(None)
            del renderer, scene, progress, sphere, made


if __name__ == "__main__":
    unittest.main()
