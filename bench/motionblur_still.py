"""Bucket time of a room under motion blur where one ball moves: walls, floor and a grid of still
mesh balls (GeomStaticMesh), one mesh ball rolling across the floor, a rectangle light, GI off,
SettingsMotionBlur on with geom_samples 2. Each run is a process of its own; the bucket time runs
from the "Rendering image " line to the render's end.

With two plug-in directories the runs alternate between them (paired runs: A B A B ...), so that the
machine's load falls on both alike; the table gives each one's bucket times, their median and the
median of the paired ratios B / A.

    PYTHONPATH=build/bin python3 bench/motionblur_still.py [--runs 5] [--plugins DIR_A [--plugins DIR_B]]
"""
import argparse
import json
import math
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUILD = os.environ.get("NYRA_BUILD_DIR", os.path.join(ROOT, "build"))


def sphere_mesh(radius, rings, segments):
    """A UV sphere about the origin: its vertices and faces (three vertex indices each)."""
    pts = [(0.0, 0.0, radius)]
    for i in range(1, rings):
        theta = math.pi * i / rings
        for j in range(segments):
            phi = 2.0 * math.pi * j / segments
            pts.append((radius * math.sin(theta) * math.cos(phi), radius * math.sin(theta) * math.sin(phi),
                        radius * math.cos(theta)))
    pts.append((0.0, 0.0, -radius))
    last = len(pts) - 1
    faces = []
    for j in range(segments):
        faces += [0, 1 + j, 1 + (j + 1) % segments]
    for i in range(rings - 2):
        a, b = 1 + i * segments, 1 + (i + 1) * segments
        for j in range(segments):
            k = (j + 1) % segments
            faces += [a + j, b + j, b + k, a + j, b + k, a + k]
    base = 1 + (rings - 2) * segments
    for j in range(segments):
        faces += [base + j, last, base + (j + 1) % segments]
    return pts, faces


def quad_mesh(scene, corners):
    return scene.plugin("GeomStaticMesh", vertices=("vector", corners), faces=("integer", [0, 1, 2, 0, 2, 3]))


def build(scene, width, height, balls, subdivs):
    import PyNyra
    import demo_scene
    N = PyNyra.NUtils

    def T(x, y, z):
        return N.Transform(N.Matrix(1), N.Vector(x, y, z))

    def diffuse(r, g, b):
        return demo_scene.kelvan(scene, scene.plugin("BRDFDiffuse", color=N.Color(r, g, b)))

    scene.plugin("SettingsOutput", img_width=width, img_height=height)
    scene.plugin("SettingsImageSampler", type=0, fixed_subdivs=subdivs)
    scene.plugin("SettingsRaycaster")
    scene.plugin("SettingsColorMapping", type=0)
    scene.plugin("SettingsGI", on=False)
    scene.plugin("SettingsMotionBlur", on=True, duration=1.0, interval_center=0.5, subdivs=3, geom_samples=2)
    scene.plugin("RenderView", transform=demo_scene.look_at((0.0, -2.3, 1.6), (0.0, 1.0, 0.4)),
                 fov=math.radians(70.0))
    scene.plugin("LightRectangle", transform=demo_scene.look_at((0.0, 0.0, 2.95), (0.0, 0.0, 0.0), up=(0.0, 1.0, 0.0)), u_size=1.5,
                 v_size=1.0, intensity=6.0, subdivs=4, invisible=True)
    # The room: x -3..3, y -2.5..2.5, z 0..3, each side a quad facing in.
    wall = diffuse(0.75, 0.73, 0.7)
    x0, x1, y0, y1, z1 = -3.0, 3.0, -2.5, 2.5, 3.0
    sides = [[(x0, y0, 0), (x1, y0, 0), (x1, y1, 0), (x0, y1, 0)], [(x0, y0, z1), (x0, y1, z1), (x1, y1, z1), (x1, y0, z1)],
             [(x0, y1, 0), (x1, y1, 0), (x1, y1, z1), (x0, y1, z1)], [(x0, y0, 0), (x0, y0, z1), (x1, y0, z1), (x1, y0, 0)],
             [(x0, y0, 0), (x0, y1, 0), (x0, y1, z1), (x0, y0, z1)], [(x1, y0, 0), (x1, y0, z1), (x1, y1, z1), (x1, y1, 0)]]
    for corners in sides:
        scene.plugin("Node", transform=T(0, 0, 0), geometry=quad_mesh(scene, corners), material=wall)
    # The still balls: a grid on the floor, one mesh shared by every node.
    pts, faces = sphere_mesh(0.15, 48, 96)
    ball = scene.plugin("GeomStaticMesh", vertices=("vector", pts), faces=("integer", faces))
    grey = diffuse(0.6, 0.6, 0.6)
    side = max(1, int(math.ceil(math.sqrt(balls))))
    for k in range(balls):
        i, j = k % side, k // side
        x = -2.0 + 4.0 * (i + 0.5) / side
        y = 0.2 + 2.0 * (j + 0.5) / side
        scene.plugin("Node", transform=T(x, y, 0.15), geometry=ball, material=grey)
    # The one moving ball, rolling 0.3 along x over the shutter.
    moving = N.AnimatedTransform(True)
    moving.SetValue(T(-0.15, -0.4, 0.15), 0.0)
    moving.SetValue(T(0.15, -0.4, 0.15), 1.0)
    scene.plugin("Node", transform=N.DefAnimatedTransformParam("transform", moving), geometry=ball,
                 material=diffuse(0.8, 0.1, 0.08))


def child(args):
    sys.path[:0] = [os.path.join(BUILD, "bin"), os.path.join(ROOT, "examples")]
    import demo_scene
    stamps = {}

    class Progress(demo_scene.TerminalProgress):
        def WriteLine(self, text):
            if text.startswith("Rendering image ") and "buckets" not in stamps:
                stamps["buckets"] = time.monotonic()
            demo_scene.TerminalProgress.WriteLine(self, text)

    renderer, scene, _ = demo_scene.prepare(args.width, args.height, threads=args.threads, quiet=True,
                                            builder=lambda s, w, h: build(s, w, h, args.balls, args.subdivs))
    progress = Progress(True)
    renderer.set_progress_callback(progress)
    start = time.monotonic()
    renderer.render()
    while not renderer.is_render_finished():
        time.sleep(0.02)
    end = time.monotonic()
    if "buckets" not in stamps:
        sys.exit("no \"Rendering image\" line came")
    print(json.dumps({"buckets": end - stamps["buckets"], "total": end - start,
                      "rays": demo_scene.rays_traced(progress.lines)}))


def run_one(args, plugins):
    env = dict(os.environ, NYRA_PLUGIN_DIR=plugins, QT_QPA_PLATFORM="offscreen")
    cmd = [sys.executable, os.path.abspath(__file__), "--child", "--width", str(args.width), "--height",
           str(args.height), "--threads", str(args.threads), "--balls", str(args.balls), "--subdivs", str(args.subdivs)]
    out = subprocess.run(cmd, env=env, check=True, capture_output=True, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--plugins", action="append", default=[], help="a plug-in directory (at most two)")
    ap.add_argument("--width", type=int, default=480)
    ap.add_argument("--height", type=int, default=270)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--balls", type=int, default=16)
    ap.add_argument("--subdivs", type=int, default=3)
    ap.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.child:
        return child(args)
    dirs = args.plugins or [os.path.join(BUILD, "plugins")]
    if len(dirs) > 2:
        sys.exit("at most two plug-in directories")
    results = {d: [] for d in dirs}
    print("load before: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    for r in range(args.runs):
        for d in dirs:
            found = run_one(args, d)
            results[d].append(found)
            print("run %d %-40s buckets %.3f s  total %.3f s  rays %d" % (r, d, found["buckets"], found["total"],
                                                                         found["rays"]), flush=True)
    print("load after: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    for d in dirs:
        print("%-40s median buckets %.3f s" % (d, statistics.median(f["buckets"] for f in results[d])))
    if len(dirs) == 2:
        a, b = results[dirs[0]], results[dirs[1]]
        ratios = [y["buckets"] / x["buckets"] for x, y in zip(a, b)]
        print("paired ratio B / A: median %.3f (%s)" % (statistics.median(ratios), " ".join("%.3f" % q for q in ratios)))


if __name__ == "__main__":
    main()
