"""A scene through the interactive engine to a sample limit, its image read back from the frame
buffer as a host that shows it would save it."""
import os
import time

import demo_scene
import param_probe
from image_files import read_pixels

GIVE_UP_SECONDS = 240.0


def render_to_limit(folder, build, width, height, samples, give_up=GIVE_UP_SECONDS, **engine):
    """build(scene, width, height)'s scene through the interactive engine (RTEngine's parameters
    `engine` besides its own window's) until it reaches `samples` samples a pixel: the frame
    buffer's RGBA pixels once the render has ended (None when it did not end in give_up seconds)
    and the render's log lines."""
    engines = []

    def builder(s, w, h):
        build(s, w, h)
        engines.append(s.plugin("RTEngine", enabled=True, separate_window=False, **engine))

    renderer, scene, progress = demo_scene.prepare(width, height, quiet=True, builder=builder)
    if not param_probe.stop_at_samples(engines[0], samples):
        raise RuntimeError("the interactive engine answers no host control")
    renderer.render()
    end = time.monotonic() + give_up
    while not renderer.is_render_finished() and time.monotonic() < end:
        time.sleep(0.02)
    # Every render saves under one name, as a host that shows its image would.
    path = os.path.join(folder, "interactive.exr")
    finished = renderer.is_render_finished() and renderer.save_nfb_image(path)
    renderer.cancel_render()
    del scene
    pixels = read_pixels(path).astype(float) if finished else None
    return pixels, [line.strip() for line in progress.lines]


def render(folder, build, width, height, samples, gi_depth=8, trace_depth=8):
    """The RGB pixels of build's scene through the interactive engine at `samples` samples a
    pixel and the render's log lines; an error when the render does not end in 120 s."""
    pixels, lines = render_to_limit(folder, build, width, height, samples, give_up=120.0, gi_depth=gi_depth,
                                    trace_depth=trace_depth)
    if pixels is None:
        raise AssertionError("the interactive render did not end in 120 s")
    return pixels[..., :3], lines


def comparison_settings(s, width, height, frame, eye, target, fov, background=0.0, subdivs=1, up=(0.0, 0.0, 1.0)):
    """The settings of a small scene that the interactive engine is compared in with the bucket
    renderer: a fixed grid of subdivs x subdivs samples a pixel for the bucket renderer, the camera
    at `eye` looking at `target` (`up` its up), a grey background of `background`."""
    N = demo_scene.N
    s.plugin("SettingsOutput", img_width=width, img_height=height, frame_start=frame)
    s.plugin("SettingsImageSampler", type=0, fixed_subdivs=subdivs)
    s.plugin("SettingsRaycaster")
    s.plugin("SettingsDMCSampler", adaptive_amount=0.0, adaptive_threshold=0.0)
    s.plugin("RenderView", transform=demo_scene.look_at(eye, target, up), fov=fov, use_scene_offset=False)
    s.plugin("SettingsEnvironment", bg_color=N.Color(background, background, background))


def dome_settings(s, width, height, frame, eye, target, fov, depth):
    """comparison_settings under a white dome with brute-force GI to `depth` for the bucket
    renderer and a black background."""
    N = demo_scene.N
    comparison_settings(s, width, height, frame, eye, target, fov)
    s.plugin("SettingsGI", on=True, primary_engine=2, secondary_engine=2)
    s.plugin("SettingsDMCGI", subdivs=8, depth=depth)
    s.plugin("LightDome", transform=demo_scene.translation(0, 0, 0), intensity=1.0, color=N.Color(1.0, 1.0, 1.0),
             subdivs=8)


def bucket_render(build, width, height, frames=4):
    """The mean RGBA pixels of build(scene, width, height, frame)'s scene through the bucket
    renderer over `frames` frames (each frame draws other samples)."""
    import gi_box
    import numpy as np
    images = [gi_box.render(width=width, height=height, threads=4, builder=lambda s, w, h, f=f: build(s, w, h, frame=f))[0]
              for f in range(frames)]
    return np.mean([np.asarray(i).astype(float) for i in images], axis=0)
