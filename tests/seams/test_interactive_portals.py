"""The window room of window_room.py through the interactive engine against the bucket renderer:
a rectangle portal in the window under a sky, with and without GI, and the room under a white
dome, lit as the bucket renderer lights them."""
import os
import re
import tempfile
import time
import unittest

import numpy as np

import demo_scene
import param_probe
import window_room as room
from image_files import read_pixels

WIDTH, HEIGHT = 32, 24
SAMPLES = 256
# The engines trace their paths apart (the bucket renderer's brute-force GI, the interactive
# engine's bounces): their means agree within 2.2 % here, the bucket renderer's frames within 1 %.
TOLERANCE = 0.05
GIVE_UP_SECONDS = 120.0
PORTAL = [("rect", 1.0)]

CASES = [
    # (sky, portals, gi): the sky's light reaches the room through the portal's samples alone ...
    ("sky without its sun", PORTAL, False),
    # ... shared with the bounces that pass the portal ...
    ("sky without its sun", PORTAL, True),
    # ... and a dome's with the bounces that meet it ...
    ("white dome", [], True),
    # ... and past a portal: the portal's look past the opening and the bounces it lets on are
    # single rays, which must meet the dome.
    ("white dome", PORTAL, True),
]


def interactive(folder, **scene):
    """The room's pixels through the interactive engine at SAMPLES samples a pixel, and the
    render's log lines."""
    engines = []

    def builder(s, w, h):
        room.build(s, w, h, **scene)
        engines.append(s.plugin("RTEngine", enabled=True, separate_window=False, gi_depth=8, trace_depth=8))

    renderer, scene_, progress = demo_scene.prepare(WIDTH, HEIGHT, quiet=True, builder=builder)
    if not param_probe.stop_at_samples(engines[0], SAMPLES):
        raise RuntimeError("the interactive engine answers no host control")
    renderer.render()
    end = time.monotonic() + GIVE_UP_SECONDS
    while not renderer.is_render_finished() and time.monotonic() < end:
        time.sleep(0.02)
    path = os.path.join(folder, "room.exr")
    finished = renderer.is_render_finished() and renderer.save_nfb_image(path)
    renderer.cancel_render()
    del scene_
    if not finished:
        raise AssertionError("the interactive render did not end in %g s" % GIVE_UP_SECONDS)
    return read_pixels(path)[..., :3].astype(float), [line.strip() for line in progress.lines]


def cache_points(lines):
    """The points of the light cache's last pass as the log gives them (None without one)."""
    found = [re.match(r"Light cache: pass \d+ of \d+ done, (\d+) points", line) for line in lines]
    points = [int(m.group(1)) for m in found if m]
    return points[-1] if points else None


class InteractivePortalTest(unittest.TestCase):
    def test_the_interactive_engine_lights_the_room_as_the_bucket_renderer(self):
        # The portal's samples crashed the engine (its shadow lanes hand out no context for the
        # look past the opening); its bounces drew light whole past the portal and missed the dome.
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_rt_portal_"))
        for sky, portals, gi in CASES:
            with self.subTest(sky=sky, portals=portals, gi=gi):
                pixels, _ = interactive(folder, sky=sky, portals=portals, gi=gi)
                self.assertTrue(np.isfinite(pixels).all())
                reference = np.mean([room.render(WIDTH, HEIGHT, threads=4, sky=sky, portals=portals, gi=gi,
                                                 frame=f)[0].mean() for f in range(4)])
                self.assertGreater(reference, 0.0)
                off = pixels.mean() / reference - 1.0
                self.assertLess(abs(off), TOLERANCE, "%s, %s, GI %s: %+.1f %% against the bucket renderer" % (
                    sky, portals, gi, 100.0 * off))

    def test_the_light_cache_of_an_interactive_render_holds_points(self):
        # Its pre-pass traces single rays, which the engine's ray server answered with misses.
        folder = self.enterContext(tempfile.TemporaryDirectory(prefix="nyra_rt_cache_"))
        scene = dict(sky="white dome", portals=PORTAL, gi=True, secondary_engine=3)
        _, lines = interactive(folder, **scene)
        _, _, reference = room.render(WIDTH, HEIGHT, threads=4, **scene)
        expected = cache_points([line.strip() for line in reference])
        self.assertGreater(expected or 0, 0, "the bucket renderer's cache: %s" % reference)
        points = cache_points(lines)
        self.assertIsNotNone(points, lines)
        self.assertGreater(points, 0, "the interactive render's cache")


if __name__ == "__main__":
    unittest.main()
