"""Times the phases of the demo scene's whole process (examples/demo_scene.py as bench_povray.sh
runs it): the interpreter's start, `import PyNyra`, the demo's own imports, `init_nyra`, loading
the plug-in libraries, building the scene, the render (its set-up, the light cache and the
buckets, as the render's log lines mark them), saving the images and the exit. Each run is a process of its own; the table gives each phase's median in
milliseconds and its share of the whole.

    PYTHONPATH=build/bin NYRA_PLUGIN_DIR=build/plugins python3 bench/demo_phases.py [--runs N]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "examples")

# The child: the demo's own steps (demo_scene.prepare and render), each stamped with the wall clock
# so that the parent can place the interpreter's start and the exit around them.
CHILD = r"""
import json, os, sys, time
stamps = [("start", time.time())]
sys.path.insert(0, %(examples)r)
import PyNyra
stamps.append(("import PyNyra", time.time()))
import demo_scene
stamps.append(("import the demo", time.time()))
PyNyra.init_nyra("")
stamps.append(("init_nyra", time.time()))
renderer = PyNyra.BasicNyraRenderer()
plugin_dir = os.environ["NYRA_PLUGIN_DIR"]
if not renderer.load_library(os.path.join(plugin_dir, "nyra_*.so")):
    sys.exit("no plug-in library found in " + plugin_dir)
stamps.append(("load libraries", time.time()))
scene = demo_scene.Scene(renderer)
demo_scene.build(scene, 480, 360)
renderer.setup_nfb(None)


class Progress(demo_scene.TerminalProgress):
    def WriteLine(self, text):
        demo_scene.TerminalProgress.WriteLine(self, text)
        if text.startswith("Light cache: tracing"):
            stamps.append(("render set-up", time.time()))
        elif text.startswith("Rendering image"):
            stamps.append(("light cache", time.time()))


progress = Progress(True)
renderer.set_progress_callback(progress)
stamps.append(("build scene", time.time()))
renderer.render()
while not renderer.is_render_finished():
    time.sleep(0.005)
stamps.append(("buckets", time.time()))
out = %(out)r
for name in ("demo.png", "demo.exr"):
    if not renderer.save_nfb_image(os.path.join(out, name)):
        sys.exit("the image could not be saved")
stamps.append(("save images", time.time()))
sys.stderr.write("STAMPS " + json.dumps(stamps) + "\n")
sys.stderr.write("LINES " + json.dumps(progress.lines) + "\n")
sys.stderr.flush()
"""


def run_once(out):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    begin = time.time()
    child = subprocess.run([sys.executable, "-c", CHILD % {"examples": EXAMPLES, "out": out}], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    end = time.time()
    if child.returncode != 0:
        sys.exit("the demo failed:\n" + child.stderr)
    stamps = lines = None
    for line in child.stderr.splitlines():
        if line.startswith("STAMPS "):
            stamps = json.loads(line[7:])
        elif line.startswith("LINES "):
            lines = json.loads(line[6:])
    phases = [("interpreter start", stamps[0][1] - begin)]
    for (_, before), (name, after) in zip(stamps, stamps[1:]):
        phases.append((name, after - before))
    phases.append(("exit", end - stamps[-1][1]))
    return [(name, seconds * 1000.0) for name, seconds in phases], (end - begin) * 1000.0, lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--log", action="store_true", help="print the last render's log lines")
    args = parser.parse_args()
    if "NYRA_PLUGIN_DIR" not in os.environ:
        sys.exit("NYRA_PLUGIN_DIR names the folder of the plug-in libraries")
    runs, totals = [], []
    with tempfile.TemporaryDirectory(prefix="nyra_phases_") as out:
        for _ in range(args.runs):
            phases, total, lines = run_once(out)
            runs.append(phases)
            totals.append(total)
    total = statistics.median(totals)
    print("%-18s %10s %7s" % ("phase", "median ms", "share"))
    for i, (name, _) in enumerate(runs[0]):
        ms = statistics.median(run[i][1] for run in runs)
        print("%-18s %10.1f %6.1f%%" % (name, ms, 100.0 * ms / total))
    print("%-18s %10.1f   (%d runs, load average %.2f)" % ("whole process", total, args.runs, os.getloadavg()[0]))
    if args.log:
        print("\n".join(line.rstrip() for line in lines))


if __name__ == "__main__":
    main()
