"""A scene through the interactive engine to a sample limit, as the seam tests render it."""
import os
import time

import demo_scene
import param_probe
from image_files import read_pixels

GIVE_UP_SECONDS = 120.0


def render(folder, build, width, height, samples, gi_depth=8, trace_depth=8):
    """The pixels (RGB floats) of build(scene, width, height)'s scene through the interactive
    engine at `samples` samples a pixel, and the render's log lines."""
    engines = []

    def builder(s, w, h):
        build(s, w, h)
        engines.append(s.plugin("RTEngine", enabled=True, separate_window=False, gi_depth=gi_depth,
                                trace_depth=trace_depth))

    renderer, scene_, progress = demo_scene.prepare(width, height, quiet=True, builder=builder)
    if not param_probe.stop_at_samples(engines[0], samples):
        raise RuntimeError("the interactive engine answers no host control")
    renderer.render()
    end = time.monotonic() + GIVE_UP_SECONDS
    while not renderer.is_render_finished() and time.monotonic() < end:
        time.sleep(0.02)
    path = os.path.join(folder, "interactive.exr")
    finished = renderer.is_render_finished() and renderer.save_nfb_image(path)
    renderer.cancel_render()
    del scene_
    if not finished:
        raise AssertionError("the interactive render did not end in %g s" % GIVE_UP_SECONDS)
    return read_pixels(path)[..., :3].astype(float), [line.strip() for line in progress.lines]
