"""Renders the GI box (examples/gi_box.py, light cache as the secondary engine) and the demo scene
(examples/demo_scene.py) here and with Blender's Cycles (bench/cycles_scene.py builds the same
scenes), at the same size, and prints each renderer's time at equal noise: each renderer's noise is
the RMS difference from its own long reference render over that reference's mean, and each is
timed at the first sample count of its ladder that brings the noise to the target or below.
Times are of the render alone (not of starting the process or building the scene), on all cores.

    python3 bench/gi_peer_compare.py [--target 0.05]

Blender comes with scripts/install-deps.sh --bench, which this script runs first.
"""
import argparse
import functools
import os
import re
import subprocess
import sys
import tempfile

import OpenImageIO as oiio

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUILD = os.environ.get("NYRA_BUILD_DIR", os.path.join(ROOT, "build"))
sys.path[:0] = [os.path.join(BUILD, "bin"), os.path.join(ROOT, "examples"), HERE]
os.environ.setdefault("NYRA_PLUGIN_DIR", os.path.join(BUILD, "plugins"))
os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

import demo_scene  # noqa: E402
import gi_noise  # noqa: E402

SIZES = {"box": (96, 72), "demo": (128, 96)}
CYCLES_LADDER = (4, 8, 16, 32, 64, 128, 256, 512, 1024)
CYCLES_REFERENCE = 4096
OURS_LADDER = (2, 3, 4, 6, 8, 11, 16, 23)
OURS_REFERENCE = 32


def cycles(scene, samples, folder):
    width, height = SIZES[scene]
    out = os.path.join(folder, "%s_%d.exr" % (scene, samples))
    run = subprocess.run(["blender", "-b", "--factory-startup", "--python", os.path.join(HERE, "cycles_scene.py"),
                          "--", scene, str(width), str(height), str(samples), out],
                         capture_output=True, text=True, check=True)
    seconds = float(re.search(r"render seconds: ([0-9.]+)", run.stdout).group(1))
    return oiio.ImageBuf(out).get_pixels(oiio.FLOAT), seconds


def ours(scene, subdivs, folder):
    width, height = SIZES[scene]
    if scene == "box":
        return gi_noise.box(gi_noise.cache(subdivs), width, height)
    files, seconds, _ = demo_scene.render(os.path.join(folder, "demo_%d" % subdivs), width=width, height=height,
                                          quiet=True, builder=functools.partial(demo_scene.build,
                                                                                gi_subdivs=subdivs))
    return oiio.ImageBuf(files[1]).get_pixels(oiio.FLOAT), seconds


def at_equal_noise(render, reference, ladder, target):
    ref = render(reference)[0]
    found = None
    for n in ladder:
        image, seconds = render(n)
        found = (n, gi_noise.noise(image, ref), seconds)
        if found[1] <= target:
            break
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--target", type=float, default=0.05)
    args = parser.parse_args()
    subprocess.run([os.path.join(ROOT, "scripts", "install-deps.sh"), "--bench"], check=True)
    with tempfile.TemporaryDirectory(prefix="nyra_peer_") as folder:
        print("Noise target %.1f%% (RMS against each renderer's own reference, over its mean)" % (args.target * 100))
        for scene in ("box", "demo"):
            width, height = SIZES[scene]
            n, err, ours_s = at_equal_noise(lambda s: ours(scene, s, folder), OURS_REFERENCE, OURS_LADDER, args.target)
            c, cerr, cycles_s = at_equal_noise(lambda s: cycles(scene, s, folder), CYCLES_REFERENCE, CYCLES_LADDER,
                                               args.target)
            print("%-5s %d x %d: ours %.3f s (GI subdivs %d, noise %.3f); Cycles %.3f s (%d samples, noise %.3f); "
                  "ours / Cycles %.2f" % (scene, width, height, ours_s, n, err, cycles_s, c, cerr, ours_s / cycles_s))


if __name__ == "__main__":
    main()
