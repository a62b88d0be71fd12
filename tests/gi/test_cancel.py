"""A cancel in each phase of a render of the box (examples/gi_box.py): the light cache's, the
irradiance map's and the photon map's prepasses and the buckets. The phase stops, the render logs
"Rendering aborted" once, after the phase's own line, and renders no further frame."""
import os
import re
import time
import unittest

import PyNyra

import demo_scene
import gi_box
from test_gi_box import cache_settings, imap_settings, photon_settings

W, H = 32, 24
PLUGIN_DIR = os.environ.get("NYRA_PLUGIN_DIR") or os.path.join(
    os.path.dirname(os.path.dirname(os.path.abspath(PyNyra.__file__))), "plugins")

# The phase, its settings, the line that starts it (the cancel comes then) and the line of its
# own abort.
PHASES = (
    ("light cache", cache_settings(), r"Light cache: tracing", "Light cache: aborted"),
    ("irradiance map", imap_settings(), r"Irradiance map prepass: \d+ map", "Irradiance map prepass: aborted"),
    ("photon map", photon_settings(), r"Photon map: emitting", "Photon map: aborted"),
    ("buckets", cache_settings(), r"Rendering image", None),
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
        for phase, settings, starting, own in PHASES:
            with self.subTest(phase):
                lines = cancelled_render(settings, starting)
                self.assertEqual(lines.count("Rendering aborted"), 1, lines)
                aborted = lines.index("Rendering aborted")
                self.assertLess(aborted, lines.index("Render sequence finished"))
                self.assertEqual(starts(starting, lines), 1, "no further frame")
                if own:
                    self.assertLess(lines.index(own), aborted)
                    self.assertFalse(any(line.startswith("Rendering image") for line in lines), lines)


if __name__ == "__main__":
    unittest.main()
