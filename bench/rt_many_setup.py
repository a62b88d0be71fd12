"""The set-up of a scene of many small spheres (one GeomSphere, a Node each, on a floor): seconds from
render() to the interactive engine's "Running RTEngine" and, for reference, to the bucket renderer's
first "Setting up" line, at 10,000 and 100,000 spheres. With --before DIR (a plug-in folder whose
nyra_RTEngine.so is an earlier build), the earlier engine is timed too, its runs paired with the
current one's. Each render runs in a process of its own.

    PYTHONPATH=build/bin NYRA_PLUGIN_DIR=build/plugins QT_QPA_PLATFORM=offscreen \\
        python3 bench/rt_many_setup.py [--counts 10000 100000] [--runs N] [--before DIR]
"""
import argparse
import math
import os
import random
import subprocess
import sys
import time

EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "examples")


def child(count, engine):
    sys.path.insert(0, EXAMPLES)
    import PyNyra
    import demo_scene

    N = PyNyra.NUtils

    def build(s, w, h):
        s.plugin("SettingsOutput", img_width=w, img_height=h)
        s.plugin("SettingsImageSampler", type=0, fixed_subdivs=2)
        s.plugin("SettingsRaycaster")
        s.plugin("SettingsEnvironment", use_bg=True, bg_color=N.Color(0.5, 0.6, 0.8), bg_mult=1.0)
        if engine == "rt":
            s.plugin("RTEngine", enabled=True, separate_window=False)
        s.plugin("RenderView", transform=demo_scene.look_at((0.0, -14.0, 9.0), (0.0, 0.0, 0.0)), fov=math.radians(60))
        s.plugin("LightDirect", transform=demo_scene.look_at((3, -4, 10), (0, 0, 0)), intensity=2.0)
        floor = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.6, 0.6, 0.6)))
        s.plugin("Node", transform=N.Transform(N.Matrix(1), N.Vector(0, 0, 0)),
                 geometry=s.plugin("GeomInfinitePlane", origin=N.Vector(0, 0, 0), normal=N.Vector(0, 0, 1)),
                 material=floor)
        mtl = demo_scene.kelvan(s, s.plugin("BRDFDiffuse", color=N.Color(0.7, 0.3, 0.2)))
        sphere = s.plugin("GeomSphere", radius=0.02, subdivs=8)
        rnd = random.Random(7)
        for _ in range(count):
            at = N.Vector(rnd.uniform(-10, 10), rnd.uniform(-10, 10), 0.02)
            s.plugin("Node", transform=N.Transform(N.Matrix(1), at), geometry=sphere, material=mtl)

    renderer, scene, progress = demo_scene.prepare(640, 360, threads=4, quiet=True, builder=build)
    mark = "Running RTEngine" if engine == "rt" else "Setting up"
    start = time.monotonic()
    renderer.render()
    took = None
    while took is None and time.monotonic() - start < 600 and not renderer.is_render_finished():
        if any(line.startswith(mark) for line in list(progress.lines)):
            took = time.monotonic() - start
        time.sleep(0.01)
    renderer.cancel_render()
    print("SECONDS %s" % ("%.3f" % took if took is not None else "none"), flush=True)
    # The scene's teardown is not timed.
    os._exit(0)


def timed(count, engine, plugins):
    env = dict(os.environ, NYRA_PLUGIN_DIR=plugins)
    out = subprocess.run([sys.executable, os.path.abspath(__file__), "--child", str(count), engine], env=env,
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("SECONDS "):
            return line.split()[1]
    return "failed"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--counts", type=int, nargs="+", default=[10000, 100000])
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--before", help="a plug-in folder with an earlier nyra_RTEngine.so")
    parser.add_argument("--child", nargs=2, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        child(int(args.child[0]), args.child[1])
        return
    current = os.environ.get("NYRA_PLUGIN_DIR", "")
    kinds = [("rt", "rt", current), ("bucket", "bucket", current)]
    if args.before:
        kinds.insert(1, ("rt before", "rt", args.before))
    print("%-8s %-4s %-10s %10s" % ("spheres", "run", "engine", "set-up (s)"))
    for count in args.counts:
        for run in range(args.runs):
            for name, engine, plugins in kinds:
                print("%-8d %-4d %-10s %10s" % (count, run, name, timed(count, engine, plugins)), flush=True)
    print("load %s" % " ".join("%.1f" % x for x in os.getloadavg()))


if __name__ == "__main__":
    main()
