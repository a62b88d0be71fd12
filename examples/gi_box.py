"""A closed diffuse box lit only through a square opening in its ceiling: the sun falls through the
opening onto the floor, and everything else in the box is lit by light bouncing off that patch. The
left wall is red, the other walls, the floor and the ceiling are white. The camera stands inside,
near the front wall, looking at the back wall.

    python3 gi_box.py [--engine brute|cache] [--out FILE] [--width W --height H]

render(...) answers the image as rows of RGBA floats (a numpy array) and the render's log lines.
"""
import argparse
import os
import tempfile
import time

import PyNyra

import demo_scene
from image_files import read_pixels

N = PyNyra.NUtils
vec = demo_scene.vec


CAMERA = ((0.0, -0.9, 1.5), (0.0, 0.8, 0.3))


def quad(a, b, c, d):
    """Two triangles; the front (the side the diffuse BRDF lights) is the side a, b, c turn
    counter-clockwise on."""
    return [a, b, c, a, c, d]


def mesh(scene, vertices, faces):
    return scene.plugin("GeomStaticMesh", vertices=("vector", vertices), faces=("integer", faces))


def build(scene, width, height, gi=None, light_cache=None, dmc_gi=None, dmc=None, environment=None, sampler=None,
          sun=3.0, mirror_floor=False, irradiance_map=None, photon_map=None, caustics=None, sun_photons=None,
          frames=None, camera=None):
    """The box scene; gi, light_cache and dmc_gi are the values of SettingsGI, SettingsLightCache and
    SettingsDMCGI and SettingsDMCSampler, irradiance_map, photon_map and caustics those of
    SettingsIrradianceMap, SettingsPhotonMap and SettingsCaustics (None leaves that plug-in out),
    environment those of SettingsEnvironment; sun is the intensity of the light through the opening,
    sun_photons more parameters of that light (its beam and photon counts); mirror_floor makes the
    floor a mirror; frames the numbers of the frames to render (one frame when None); camera the
    RenderView's transform (a transform or a parameter, an animated one say; CAMERA when None)."""
    s = scene
    output = {"frames": ("integer", list(frames))} if frames else {}
    s.plugin("SettingsOutput", img_width=width, img_height=height, **output)
    s.plugin("SettingsImageSampler", **(sampler or {"type": 0, "fixed_subdivs": 1}))
    s.plugin("SettingsRaycaster")
    s.plugin("SettingsEnvironment", **(environment or {"bg_color": N.Color(0.0, 0.0, 0.0)}))
    if gi is not None:
        s.plugin("SettingsGI", **gi)
    if dmc_gi is not None:
        s.plugin("SettingsDMCGI", **dmc_gi)
    if dmc is not None:
        s.plugin("SettingsDMCSampler", **dmc)
    if light_cache is not None:
        s.plugin("SettingsLightCache", **light_cache)
    if irradiance_map is not None:
        s.plugin("SettingsIrradianceMap", **irradiance_map)
    if photon_map is not None:
        s.plugin("SettingsPhotonMap", **photon_map)
    if caustics is not None:
        s.plugin("SettingsCaustics", **caustics)
    s.plugin("RenderView", transform=camera or demo_scene.look_at(*CAMERA), fov=1.6, use_scene_offset=False)
    s.plugin("LightDirect", transform=demo_scene.look_at((0.4, 0.2, 6.0), (0.0, 0.0, 0.0)), intensity=sun,
             color=N.Color(1.0, 1.0, 1.0), **(sun_photons or {}))

    white = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.6, 0.6, 0.6)))
    red = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.7, 0.08, 0.06)))
    # The box spans x and y from -1 to 1 and z from 0 to 2.
    corners = [(-1, -1, 0), (1, -1, 0), (1, 1, 0), (-1, 1, 0), (-1, -1, 2), (1, -1, 2), (1, 1, 2), (-1, 1, 2)]
    # Every surface faces into the box.
    walls = quad(5, 6, 2, 1) + quad(6, 7, 3, 2) + quad(4, 5, 1, 0)
    s.plugin("Node", geometry=mesh(s, corners, walls), material=white, transform=demo_scene.translation(0, 0, 0))
    floor = white
    if mirror_floor:
        floor = demo_scene.kelvan(s, s.plugin("BRDFReflection", color=N.Color(0.9, 0.9, 0.9),
                                              transparency=N.Color(1.0, 1.0, 1.0), reflectionGlossiness=1.0,
                                              hilightGlossiness=1.0))
    s.plugin("Node", geometry=mesh(s, corners, quad(0, 1, 2, 3)), material=floor,
             transform=demo_scene.translation(0, 0, 0))
    left = [(-1, -1, 0), (-1, 1, 0), (-1, 1, 2), (-1, -1, 2)]
    s.plugin("Node", geometry=mesh(s, left, quad(0, 1, 2, 3)), material=red,
             transform=demo_scene.translation(0, 0, 0))
    # The ceiling with a square opening of 0.8 x 0.8 in its middle.
    h = 0.4
    ceiling = [(-1, -1, 2), (1, -1, 2), (1, 1, 2), (-1, 1, 2), (-h, -h, 2), (h, -h, 2), (h, h, 2), (-h, h, 2)]
    frame = quad(4, 5, 1, 0) + quad(5, 6, 2, 1) + quad(6, 7, 3, 2) + quad(7, 4, 0, 3)
    s.plugin("Node", geometry=mesh(s, ceiling, frame), material=white, transform=demo_scene.translation(0, 0, 0))


class Log(PyNyra.SimplifiedProgressCallback):
    def __init__(self, watch=None):
        PyNyra.SimplifiedProgressCallback.__init__(self)
        self.lines = []
        self.watch = watch

    def WriteLine(self, text):
        self.lines.append(text)
        if self.watch:
            self.watch(text)


def render(width=48, height=36, threads=0, out=None, plugin_dir=None, builder=None, watch=None, renders=1,
           **settings):
    """Renders the box (or the scene of builder(scene, width, height, **settings)), `renders` times
    with the same renderer, the scene built anew for each; answers (pixels, seconds, log lines) of
    the last render, the lines of all. watch(renderer, line) is called with each line of the log
    as the render writes it. threads: the render threads (0: as NYRA_RENDER_THREADS says)."""
    plugin_dir = plugin_dir or os.environ.get("NYRA_PLUGIN_DIR") or os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(PyNyra.__file__))), "plugins")
    PyNyra.init_nyra("")
    renderer = PyNyra.BasicNyraRenderer()
    if not renderer.load_library(os.path.join(plugin_dir, "nyra_*.so")):
        raise RuntimeError("no plug-in library found in " + plugin_dir)
    scene = demo_scene.Scene(renderer)
    (builder or build)(scene, width, height, **settings)
    renderer.setup_nfb(None)
    log = Log(watch and (lambda text: watch(renderer, text)))
    renderer.set_progress_callback(log)
    # Without threads the renders take NYRA_RENDER_THREADS as the caller's environment has it;
    # threads sets it for these renders only.
    caller_threads = os.environ.get("NYRA_RENDER_THREADS")
    if threads:
        os.environ["NYRA_RENDER_THREADS"] = str(threads)
    try:
        for i in range(renders):
            if i > 0:
                # A render ends by deleting the renderer's plug-in instances.
                scene = demo_scene.Scene(renderer)
                (builder or build)(scene, width, height, **settings)
            start = time.monotonic()
            renderer.render()
            # Polled every millisecond: the end of a short render is timed to within one.
            while not renderer.is_render_finished():
                time.sleep(0.001)
            seconds = time.monotonic() - start
    finally:
        if threads:
            if caller_threads is None:
                os.environ.pop("NYRA_RENDER_THREADS", None)
            else:
                os.environ["NYRA_RENDER_THREADS"] = caller_threads
    with tempfile.TemporaryDirectory(prefix="nyra_box_") as folder:
        out = out or os.path.join(folder, "box.exr")
        if not renderer.save_nfb_image(out):
            raise RuntimeError("the image could not be saved to " + out)
        pixels = read_pixels(out)
    return pixels, seconds, log.lines


BRUTE = {"gi": {"on": True, "primary_engine": 2, "secondary_engine": 2}, "dmc_gi": {"subdivs": 8, "depth": 8}}
CACHE = {"gi": {"on": True, "primary_engine": 2, "secondary_engine": 3}, "dmc_gi": {"subdivs": 8},
         "light_cache": {"subdivs": 300, "sample_size": 0.02, "num_passes": 4}}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--engine", choices=("brute", "cache", "off"), default="cache")
    parser.add_argument("--out", default="box.png")
    parser.add_argument("--width", type=int, default=240)
    parser.add_argument("--height", type=int, default=180)
    args = parser.parse_args()
    settings = {"brute": BRUTE, "cache": CACHE, "off": {}}[args.engine]
    _, seconds, _ = render(args.width, args.height, out=args.out, **settings)
    print("Rendered the box (%s) in %.2f s; the image is at %s" % (args.engine, seconds, os.path.abspath(args.out)))


if __name__ == "__main__":
    main()
