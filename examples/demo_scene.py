"""The demo scene, rendered the way the integration's scripts drive the renderer: start the core,
load every plug-in library by folder and mask, build a scene of plug-in instances, render it with
the progress in the terminal and save the image.

The scene: a mirror pyramid (a static mesh), a gold box, a clear glass sphere and a grey floor plane,
each with a MtlKelvan material; an omni light and a direct light; indirect light (brute force for the
first bounce, the light cache for the rest); the render settings; a render-view camera; a z-depth
render channel.

    python3 demo_scene.py [--out DIR] [--threads N] [--width W --height H] [--slaves HOST[:PORT],...] [--quiet]

With --slaves its buckets are shared with the render slaves named (SlaveLauncher on each; port default
20211), which the render sends its scene.
"""
import argparse
import math
import os
import sys
import threading
import time

import PyNyra

N = PyNyra.NUtils


def vec(x, y, z):
    return N.Vector(float(x), float(y), float(z))


def map_channels(channels, name="map_channels"):
    """A mapping-channel list parameter: (index, the uvws, the faces' uvw indices) a channel."""
    param = N.MapChannelParam(name)
    for index, uvws, faces in channels:
        channel = N.MapChannel()
        channel.idx = index
        verts = N.VectorTable(len(uvws))
        for i, uvw in enumerate(uvws):
            verts[i] = vec(*uvw)
        channel.verts = verts
        ids = N.IntTable(len(faces))
        for i, f in enumerate(faces):
            ids[i] = f
        channel.faces = ids
        param.addChannel(channel)
    return param


def look_at(eye, target, up=(0.0, 0.0, 1.0)):
    """The camera-to-world transform of a camera at eye looking at target (the camera looks along
    its -z axis, x to the right, y up, as near to up as the view allows: looking along up, the
    world's +y is up instead, or +x when up is +y). An eye at the target raises ValueError."""
    f = [t - e for t, e in zip(target, eye)]
    n = math.sqrt(sum(c * c for c in f))
    if not n > 0.0:
        raise ValueError("look_at: the eye %r is at the target" % (tuple(eye),))
    f = [c / n for c in f]

    def side(up):
        x = [f[1] * up[2] - f[2] * up[1], f[2] * up[0] - f[0] * up[2], f[0] * up[1] - f[1] * up[0]]
        return x, math.sqrt(sum(c * c for c in x))

    x, n = side(up)
    if not n > 1e-9 * math.sqrt(sum(c * c for c in up)):
        x, n = side((1.0, 0.0, 0.0) if abs(f[1]) > 0.9 else (0.0, 1.0, 0.0))
    x = [c / n for c in x]
    y = [x[1] * f[2] - x[2] * f[1], x[2] * f[0] - x[0] * f[2], x[0] * f[1] - x[1] * f[0]]
    return N.Transform(N.Matrix(vec(*x), vec(*y), vec(-f[0], -f[1], -f[2])), vec(*eye))


def translation(x, y, z):
    return N.Transform(N.Matrix(1), vec(x, y, z))


class Scene:
    """Plug-in instances of one renderer and the parameter objects they read, which must live as
    long as the render."""

    def __init__(self, renderer):
        self.renderer = renderer
        self.params = []
        self.count = 0

    def plugin(self, type_name, **values):
        self.count += 1
        instance = self.renderer.new_plugin(type_name, "/%s_%d" % (type_name, self.count))
        if instance is None:
            raise RuntimeError("no plug-in of type %s is loaded" % type_name)
        for name, value in values.items():
            self.set(instance, name, value)
        return instance

    def set(self, instance, name, value):
        if isinstance(value, bool):
            p = N.DefIntParam(name, int(value))
        elif isinstance(value, int):
            p = N.DefIntParam(name, value)
        elif isinstance(value, float):
            p = N.DefRealParam(name, value)
        elif isinstance(value, str):
            p = N.DefStringParam(name, value)
        elif isinstance(value, N.Color):
            p = N.DefColorParam(name, value)
        elif isinstance(value, N.Vector):
            p = N.DefVectorParam(name, value)
        elif isinstance(value, N.Transform):
            p = N.DefTransformParam(name, value)
        elif isinstance(value, N.NyraPluginParameter):
            p = value
        elif isinstance(value, list):
            p = N.DefPluginListParam(name)
            p.setCount(len(value))
            for i, v in enumerate(value):
                p.setPlugin(i, v)
        elif isinstance(value, tuple) and value and value[0] in ("vector", "integer"):
            kind, items = value
            table = PyNyra.createListForType(kind, len(items))
            for i, item in enumerate(items):
                table[i] = vec(*item) if kind == "vector" else item
            p = PyNyra.createListParam(name, kind, table)
        else:
            p = N.DefPluginParam(name, value)
        instance.setParameter(p)
        self.params.append(p)


def kelvan(scene, *brdfs, **values):
    return scene.plugin("MtlKelvan", brdfs=list(brdfs), **values)


# What the scene holds, as the command prints it.
CONTENTS = ("a mirror pyramid, a gold box and a clear glass sphere on a grey floor, under an omni light and a "
            "direct light and a blue-grey sky, seen by a 55-degree render-view camera")
# How the scene's indirect light is computed, as the command prints it.
GI = "indirect light on: brute force for the first bounce, the light cache for the bounces after it"


# The camera: where it stands, the point it looks at and its horizontal field of view in degrees.
CAMERA = ((0.0, -6.5, 2.6), (0.0, 0.0, 0.7))
FOV_DEGREES = 55.0
# The mirror pyramid: its vertices, its faces (three vertex indices each) and where it stands.
PYRAMID = ([(-1, -1, 0), (1, -1, 0), (1, 1, 0), (-1, 1, 0), (0, 0, 1.8)],
           [0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4, 0, 2, 1, 0, 3, 2])
PYRAMID_AT = (2.1, 1.0, 0.0)
# The glass sphere: its centre and radius.
SPHERE = ((0.0, -0.6, 1.0), 1.0)


def build(scene, width, height, use_scene_offset=True, gi_subdivs=4, sampler=None, output=None):
    """The demo scene of width x height pixels; sampler, when given, holds the values of
    SettingsImageSampler (else 2 x 2 fixed samples a pixel), output more values of SettingsOutput
    (its render rectangle, say)."""
    s = scene
    s.plugin("SettingsOutput", img_width=width, img_height=height, **(output or {}))
    s.plugin("SettingsImageSampler", **(sampler or {"type": 0, "fixed_subdivs": 2}))
    s.plugin("SettingsRaycaster")
    s.plugin("SettingsRenderChannels")
    s.plugin("RenderChannelZDepth", name="ZDepth", depth_black=4.0, depth_white=16.0)
    s.plugin("SettingsEnvironment", use_bg=True, bg_color=N.Color(0.35, 0.45, 0.6), bg_mult=1.0)
    s.plugin("SettingsGI", on=True, primary_engine=2, secondary_engine=3)
    s.plugin("SettingsDMCGI", subdivs=gi_subdivs)
    s.plugin("SettingsLightCache", subdivs=300, sample_size=0.02, num_passes=4)
    s.plugin("RenderView", transform=look_at(*CAMERA), fov=math.radians(FOV_DEGREES), use_scene_offset=use_scene_offset)

    s.plugin("LightOmni", transform=translation(2.5, -3.0, 6.0), intensity=60.0, color=N.Color(1.0, 0.95, 0.9),
             decay=2.0, shadowRadius=0.0)
    s.plugin("LightDirect", transform=look_at((-4.0, -2.0, 8.0), (0.0, 0.0, 0.0)), intensity=0.6,
             color=N.Color(0.8, 0.85, 1.0))

    grey = kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.6, 0.6, 0.6)))
    red = kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.8, 0.1, 0.08)))
    gold = kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.8, 0.6, 0.15)))
    # A mirror over a dark blue base: the reflection BRDF's transparency is the share it reflects.
    mirror = kelvan(s, s.plugin("BRDFReflection", color=N.Color(0.85, 0.85, 0.85), transparency=N.Color(1.0, 1.0, 1.0),
                                reflectionGlossiness=1.0, hilightGlossiness=1.0),
                    s.plugin("BRDFDiffuse", color=N.Color(0.05, 0.1, 0.3)))
    # Clear glass: glossiness 1 refracts without blur.
    glass = kelvan(s, s.plugin("BRDFRefraction", ior=1.5, color=N.Color(1.0, 1.0, 1.0), glossiness=1.0))

    plane = s.plugin("GeomInfinitePlane", origin=vec(0, 0, 0), normal=vec(0, 0, 1))
    box = s.plugin("GeomBox", size_x=1.6, size_y=1.6, size_z=1.6)
    sphere = s.plugin("GeomSphere", radius=SPHERE[1], subdivs=48)
    pyramid = s.plugin("GeomStaticMesh", vertices=("vector", PYRAMID[0]), faces=("integer", PYRAMID[1]))

    s.plugin("Node", geometry=plane, material=grey, transform=translation(0, 0, 0))
    s.plugin("Node", geometry=box, material=gold, transform=translation(-2.0, 0.8, 0.8))
    s.plugin("Node", geometry=sphere, material=glass, transform=translation(*SPHERE[0]))
    s.plugin("Node", geometry=pyramid, material=mirror, transform=translation(*PYRAMID_AT))


def build_interactive(scene, width, height, **values):
    """The demo scene (build with the values) with the interactive engine enabled, drawing into the
    renderer's frame buffer: its render refines the image pass by pass until it is cancelled."""
    build(scene, width, height, **values)
    scene.plugin("RTEngine", enabled=True, separate_window=False)


class TerminalProgress(PyNyra.BufferedUIProgressCallback):
    """The render's lines and a progress bar on the terminal. The render's threads draw the bar as
    a phase advances (each twentieth of its total and at its end), so a script that only waits for
    the render's end shows it too; show() draws it as it is now."""

    def __init__(self, quiet=False):
        PyNyra.BufferedUIProgressCallback.__init__(self)
        self.quiet = quiet
        self.lines = []
        self.bar = 0  # the width of the bar on the terminal's last line, 0 when none is drawn
        self.unit = ""  # what the phase's progress counts, as its opening line tells
        self.drawn = (0, 0)  # the total and progress the bar last drawn shows
        # Lines and the bar come on the render's threads and the caller's: one writes at a time.
        self.terminal = threading.Lock()

    # The lines that open a phase with a progress of its own, and what that progress counts (the
    # photon maps' pieces of their photons go unnamed).
    PHASES = (("Rendering image ", "buckets"), ("Light cache: tracing ", "passes"),
              ("Irradiance map prepass: ", "passes"), ("Photon map: emitting ", ""), ("Caustics: emitting ", ""))

    def WriteLine(self, text):
        self.lines.append(text)
        for start, unit in self.PHASES:
            if text.startswith(start):
                self.unit = unit
        if not self.quiet:
            # On a terminal the line takes the bar's place, all of it, and ends there; elsewhere (a
            # file, a pipe), where a carriage return does not go back, the bar's line ends first.
            # The bar comes back below.
            line = text.rstrip()
            with self.terminal:
                if not self.on_terminal():
                    sys.stdout.write("%s%s\n" % ("\n" if self.bar else "", line))
                else:
                    sys.stdout.write("\r%s%s\n" % (line, " " * max(0, self.bar - len(line))))
                self.bar = 0
                sys.stdout.flush()

    @staticmethod
    def on_terminal():
        try:
            return sys.stdout.isatty()
        except (AttributeError, ValueError):  # replaced by an object without it, or closed
            return False

    def OnProgressTotalChanged(self, total):
        pass

    def OnProgressUpdate(self, progress):
        self.show()

    def show(self):
        if self.quiet:
            return
        # Threads report their progress in any order: under the lock, a bar never goes back on the
        # one drawn before it in its phase, nor is the same bar drawn again.
        with self.terminal:
            total, done = self.GetTotal(), self.GetProgress()
            if total <= 0:
                return
            if self.bar and self.drawn[0] == total:
                if done <= self.drawn[1]:
                    return  # drawn already
            self.drawn = (total, done)
            width = 40
            filled = width * done // total
            bar = "[%s%s] %d/%d" % ("#" * filled, "." * (width - filled), done, total)
            if self.unit:
                bar += " " + self.unit
            sys.stdout.write("\r" + bar)
            self.bar = len(bar)
            sys.stdout.flush()


def rays_traced(lines):
    """The rays the render's frames traced, as its log lines report them."""
    total = 0
    for line in lines:
        if line.startswith("Rays traced in the frame: "):
            total += int(line.rsplit(" ", 1)[1])
    return total


def prepare(width, height, threads=0, quiet=False, plugin_dir=None, builder=build):
    """Starts the core, loads every plug-in library, builds the scene (builder(scene, width,
    height)) and gives the renderer its frame buffer and a TerminalProgress; answers the renderer,
    the scene (which must live as long as the render) and the progress."""
    plugin_dir = plugin_dir or os.environ.get("NYRA_PLUGIN_DIR") or os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(PyNyra.__file__))), "plugins")
    PyNyra.init_nyra("")
    renderer = PyNyra.BasicNyraRenderer()
    if not renderer.load_library(os.path.join(plugin_dir, "nyra_*.so")):
        raise RuntimeError("no plug-in library found in " + plugin_dir)
    scene = Scene(renderer)
    builder(scene, width, height)
    if threads:
        os.environ["NYRA_RENDER_THREADS"] = str(threads)
    renderer.setup_nfb(None)
    progress = TerminalProgress(quiet)
    renderer.set_progress_callback(progress)
    return renderer, scene, progress


def share(renderer, slaves):
    """Makes the renderer's renders share their images with the render slaves ("host[:port],..."):
    each render sends them the scene it renders. Answers what unshare takes."""
    renderer.setup_dr_client()
    os.environ["NYRA_DR_SLAVES"] = slaves
    return slaves


def unshare(shared=None):
    """The renders after this one are not shared."""
    os.environ.pop("NYRA_DR_SLAVES", None)


def render(out_dir, threads=0, width=480, height=360, quiet=False, plugin_dir=None, builder=build, slaves=None):
    """Renders the demo scene (or the scene builder(scene, width, height) makes); answers the saved
    file names, the render time in seconds and the render's log lines. The output folder is made
    first: one that cannot be made raises OSError before anything renders. With slaves
    ("host[:port],...") the render shares its buckets with those render slaves, which it sends the
    scene it renders."""
    os.makedirs(out_dir, exist_ok=True)
    renderer, scene, progress = prepare(width, height, threads, quiet, plugin_dir, builder)
    shared = share(renderer, slaves) if slaves else None
    start = time.monotonic()
    try:
        renderer.render()
        # Short naps: the render's end is seen within a few milliseconds.
        while not renderer.is_render_finished():
            progress.show()
            time.sleep(0.005)
    finally:
        if shared:
            unshare(shared)
    seconds = time.monotonic() - start
    progress.show()
    if not quiet:
        sys.stdout.write("\n")
        progress.bar = 0
    # The render channels are saved beside each image (demo.ZDepth.exr and so on).
    files = [os.path.join(out_dir, "demo.png"), os.path.join(out_dir, "demo.exr")]
    for f in files:
        logged = len(progress.lines)
        if not renderer.save_nfb_image(f):
            # The core's reason is the line the save logged; a quiet render's log, not shown so
            # far, says what came before it (a render that rendered nothing says why).
            reason = " ".join(line.strip() for line in progress.lines[logged:]) or "no reason given"
            if quiet:
                sys.stderr.write("".join("%s\n" % line.rstrip() for line in progress.lines[:logged]))
            raise RuntimeError("the image could not be saved to %s: %s" % (f, reason))
    return files, seconds, progress.lines


def positive(text):
    """An image side: a whole number above zero."""
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value <= 0:
        raise argparse.ArgumentTypeError("%r is not a whole number above zero" % text)
    return value


def slave_list(text):
    """Render slaves: host[:port] items, comma-separated, each port from 1 to 65535."""
    items = [item.strip() for item in text.split(",")]
    for item in items:
        host, colon, port = item.rpartition(":") if ":" in item else (item, "", "")
        if not host or (colon and not (port.isdigit() and 0 < int(port) < 65536)):
            raise argparse.ArgumentTypeError("%r is not a list of host[:port] items (port 1 to 65535)" % text)
    return ",".join(items)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", default="demo-output")
    parser.add_argument("--threads", type=int, default=0)
    parser.add_argument("--width", type=positive, default=480)
    parser.add_argument("--height", type=positive, default=360)
    parser.add_argument("--slaves", type=slave_list, default=None, metavar="HOST[:PORT],...")
    parser.add_argument("--quiet", action="store_true")
    args = parser.parse_args()
    print("The scene: %s; %d x %d pixels; %s." % (CONTENTS, args.width, args.height, GI))
    try:
        os.makedirs(args.out, exist_ok=True)
    except OSError as e:
        sys.exit("demo_scene.py: the output folder %s cannot be made: %s" % (args.out, e.strerror or e))
    try:
        files, seconds, lines = render(args.out, args.threads, args.width, args.height, args.quiet,
                                      slaves=args.slaves)
    except RuntimeError as e:
        sys.exit("demo_scene.py: %s" % e)
    rays = rays_traced(lines)
    print("Rendered in %.2f s (%d rays, %.2f million rays/s); the image is at %s"
          % (seconds, rays, rays / seconds / 1e6 if seconds > 0 else 0.0,
             " and ".join(os.path.abspath(f) for f in files)))


if __name__ == "__main__":
    main()
