"""A cancel in each phase of a render of the box (examples/gi_box.py): the light cache's, the
irradiance map's and the photon map's prepasses and the buckets. The phase stops, the render logs
"Rendering aborted" once, after the phase's own line, and renders no further frame. A cancel in the
prepasses leaves the frame buffer's last image, not the pass they showed."""
import os
import re
import tempfile
import time
import unittest

import numpy

import PyNyra

import demo_scene
import gi_box
from image_files import read_pixels
from test_gi_box import cache_settings, imap_settings, photon_settings

W, H = 32, 24
PLUGIN_DIR = os.environ.get("NYRA_PLUGIN_DIR") or os.path.join(
    os.path.dirname(os.path.dirname(os.path.abspath(PyNyra.__file__))), "plugins")

# The phase, its settings, the line that starts it (the cancel comes then), the line of its
# own abort and the line a pass of it logs once done (none of its passes is done then).
PHASES = (
    ("light cache", cache_settings(), r"Light cache: tracing", "Light cache: aborted", r"Light cache: pass \d+"),
    ("irradiance map", imap_settings(), r"Irradiance map prepass: \d+ map", "Irradiance map prepass: aborted",
     r"Irradiance map prepass: pass \d+"),
    ("photon map", photon_settings(), r"Photon map: emitting", "Photon map: aborted", None),
    ("buckets", cache_settings(), r"Rendering image", None, None),
)


def starts(pattern, lines):
    return sum(bool(re.match(pattern, line)) for line in lines)


def cancelled_render(settings, starting):
    """The log of a render of two frames cancelled by the renderer's host as the first line that
    `starting` matches comes (on the render's thread, where the host's progress callback runs)."""
    PyNyra.init_nyra("")
    renderer = PyNyra.BasicNyraRenderer()
    assert renderer.load_library(os.path.join(PLUGIN_DIR, "nyra_*.so"))
    scene = demo_scene.Scene(renderer)
    gi_box.build(scene, W, H, frames=[0, 1], **settings)

    def watch(text):
        if re.match(starting, text) and starts(starting, log.lines) == 1:
            renderer.cancel_render()

    log = gi_box.Log(watch)
    renderer.set_progress_callback(log)
    renderer.render()
    end = time.monotonic() + 120
    while not renderer.is_render_finished() and time.monotonic() < end:
        time.sleep(0.01)
    finished = renderer.is_render_finished()
    renderer.set_progress_callback(None)
    del scene
    assert finished, "the cancelled render did not end"
    return log.lines


class CancelTest(unittest.TestCase):
    def test_a_cancel_in_any_phase_ends_the_render_as_aborted(self):
        for phase, settings, starting, own, done in PHASES:
            with self.subTest(phase):
                lines = cancelled_render(settings, starting)
                self.assertEqual(lines.count("Rendering aborted"), 1, lines)
                aborted = lines.index("Rendering aborted")
                self.assertLess(aborted, lines.index("Render sequence finished"))
                self.assertEqual(starts(starting, lines), 1, "no further frame")
                if own:
                    self.assertLess(lines.index(own), aborted)
                    self.assertFalse(any(line.startswith("Rendering image") for line in lines), lines)
                if done:
                    # No pass the cancel cut is reported done.
                    self.assertEqual(starts(done, lines), 0, lines)


def interactive(scene, width, height, **settings):
    gi_box.build(scene, width, height, **settings)
    scene.plugin("RTEngine", enabled=True, separate_window=False)


class CancelledPrepassTest(unittest.TestCase):
    """The irradiance map shows each prepass pass in the frame buffer; a render cancelled once the
    first is shown saves the image the frame buffer held before it, or nothing."""

    def render(self, renderer, builder, in_prepass):
        """Renders the box with the irradiance map (built anew: a render ends by deleting the
        instances), cancelled as the first prepass pass is shown when in_prepass, else whole (the
        interactive engine, which renders until it is cancelled, once its first pass is shown)."""
        scene = demo_scene.Scene(renderer)
        builder(scene, W, H, **imap_settings())
        log = gi_box.Log(lambda line: in_prepass and line.startswith("Irradiance map prepass: pass 1 of")
                         and renderer.cancel_render())
        renderer.set_progress_callback(log)
        renderer.render()
        end = time.monotonic() + 120
        with tempfile.TemporaryDirectory(prefix="nyra_cancel_") as folder:
            snapshot = os.path.join(folder, "pass.exr")
            while not renderer.is_render_finished() and time.monotonic() < end:
                if (not in_prepass and any(line.startswith("Running RTEngine") for line in log.lines)
                        and renderer.save_nfb_image(snapshot) and read_pixels(snapshot)[..., :3].any()):
                    renderer.cancel_render()
                time.sleep(0.01)
        self.assertTrue(renderer.is_render_finished(), "the render ended")
        renderer.set_progress_callback(None)
        return log.lines

    def saved(self, renderer, path):
        return read_pixels(path) if renderer.save_nfb_image(path) else None

    def test_a_cancel_in_the_prepass_keeps_the_frame_buffers_last_image(self):
        PyNyra.init_nyra("")
        for name, builder in (("buckets", gi_box.build), ("interactive", interactive)):
            with self.subTest(name), tempfile.TemporaryDirectory(prefix="nyra_cancel_") as folder:
                renderer = PyNyra.BasicNyraRenderer()
                self.assertTrue(renderer.load_library(os.path.join(PLUGIN_DIR, "nyra_*.so")))
                renderer.setup_nfb(None)
                lines = self.render(renderer, builder, True)
                self.assertIn("Irradiance map prepass: aborted", lines)
                # No image before: nothing is saved, and the log says why.
                log = gi_box.Log()
                renderer.set_progress_callback(log)
                self.assertIsNone(self.saved(renderer, os.path.join(folder, "none.exr")))
                self.assertTrue(any("no render has drawn into the frame buffer" in l for l in log.lines), log.lines)
                self.assertEqual(os.listdir(folder), [])
                renderer.set_progress_callback(None)
                # After a whole image: that image.
                lines = self.render(renderer, builder, False)
                whole = self.saved(renderer, os.path.join(folder, "whole.exr"))
                self.assertIsNotNone(whole, lines)
                self.assertGreater(float(whole[..., :3].max()), 0.05, "the box is lit")
                lines = self.render(renderer, builder, True)
                self.assertIn("Irradiance map prepass: aborted", lines)
                after = self.saved(renderer, os.path.join(folder, "after.exr"))
                self.assertIsNotNone(after)
                self.assertEqual(float(numpy.abs(after - whole).max()), 0.0)


if __name__ == "__main__":
    unittest.main()
