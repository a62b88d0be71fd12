"""Renders the GI box (examples/gi_box.py, light cache as the secondary engine) and the demo scene
(examples/demo_scene.py) here and with Blender's Cycles (bench/cycles_scene.py builds the same
scenes), at the same size, and prints how the two long references' mean brightness compares (whole
and per third of the image) and each renderer's time at equal noise: each renderer's noise is the
RMS difference from its own long reference render over that reference's mean, and each is timed at
the first sample count of its ladder (each count at most 1.25 times the one before) that brings
the noise to the target or below.
Times are of the render alone (not of starting the process or building the scene), on all cores.

    python3 bench/gi_peer_compare.py [--target 0.05]

Blender comes with scripts/install-deps.sh --bench, which this script runs first.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

import numpy
import OpenImageIO as oiio

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUILD = os.environ.get("NYRA_BUILD_DIR", os.path.join(ROOT, "build"))
sys.path[:0] = [os.path.join(BUILD, "bin"), os.path.join(ROOT, "examples"), HERE]
os.environ.setdefault("NYRA_PLUGIN_DIR", os.path.join(BUILD, "plugins"))
os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

import demo_scene  # noqa: E402
import gi_noise  # noqa: E402

SIZES = {"box": (192, 144), "demo": (256, 192)}


def ladder(first, last, step=1.25):
    """Sample counts from first to last, each at most step times the one before (and at least one
    more)."""
    counts = [first]
    while counts[-1] < last:
        counts.append(max(counts[-1] + 1, int(counts[-1] * step)))
    return tuple(counts)


CYCLES_LADDER = ladder(4, 2048)
CYCLES_REFERENCE = 4096
# Our GI rays at a primary bounce (per camera ray); below 4 no whole count lies within 1.25 times
# the one before.
OURS_LADDER = ladder(1, 512)
OURS_REFERENCE = 1024
# The DMC sampler's settings of our renders (the record's defaults), with the multiplier that makes
# a rung's count of GI rays.
OURS_DMC = {"adaptive_amount": 0.85, "adaptive_threshold": 0.01, "adaptive_min_samples": 8}


def gi_rays(count):
    """The SettingsDMCGI subdivs and the DMC sampler's subdivs_mult of count GI rays: subdivs
    squared times the multiplier, rounded up."""
    subdivs = 1
    while subdivs * subdivs < count:
        subdivs += 1
    return subdivs, (count - 0.5) / (subdivs * subdivs)


def cycles(scene, samples, folder):
    width, height = SIZES[scene]
    out = os.path.join(folder, "%s_%d.exr" % (scene, samples))
    run = subprocess.run(["blender", "-b", "--factory-startup", "--python", os.path.join(HERE, "cycles_scene.py"),
                          "--", scene, str(width), str(height), str(samples), out],
                         capture_output=True, text=True, check=True)
    seconds = float(re.search(r"render seconds: ([0-9.]+)", run.stdout).group(1))
    return oiio.ImageBuf(out).get_pixels(oiio.FLOAT), seconds


def ours(scene, count, folder, reference=False):
    """(pixels, seconds) of our render with count GI rays at a primary bounce. A reference draws its
    GI rays without early stops: a gather that stops once its samples look settled misses the rare
    bright ones and darkens the mean (the box's indirect light by a fifth with the light cache)."""
    width, height = SIZES[scene]
    subdivs, mult = gi_rays(count)
    dmc = dict(OURS_DMC, subdivs_mult=mult)
    if reference:
        dmc["adaptive_amount"] = 0.0
    if scene == "box":
        settings = gi_noise.cache(subdivs)
        settings["dmc"] = dmc
        return gi_noise.box(settings, width, height)

    def builder(s, w, h):
        demo_scene.build(s, w, h, gi_subdivs=subdivs)
        s.plugin("SettingsDMCSampler", **dmc)

    name = "demo_%d%s" % (count, "_reference" if reference else "")
    files, seconds, _ = demo_scene.render(os.path.join(folder, name), width=width, height=height, quiet=True,
                                          builder=builder)
    return oiio.ImageBuf(files[1]).get_pixels(oiio.FLOAT), seconds


def at_equal_noise(render, ref, ladder, target):
    found = None
    for n in ladder:
        image, seconds = render(n)
        found = (n, gi_noise.noise(image, ref), seconds)
        if found[1] <= target:
            break
    return found


def brightness(image):
    """The mean of the colour components over the whole image and over its top, middle and bottom
    thirds."""
    a = numpy.asarray(image)[..., :3]
    h = a.shape[0]
    return [float(a.mean())] + [float(a[h * i // 3:h * (i + 1) // 3].mean()) for i in range(3)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--target", type=float, default=0.05)
    args = parser.parse_args()
    subprocess.run([os.path.join(ROOT, "scripts", "install-deps.sh"), "--bench"], check=True)
    with tempfile.TemporaryDirectory(prefix="nyra_peer_") as folder:
        print("Noise target %.1f%% (RMS against each renderer's own reference, over its mean)" % (args.target * 100))
        for scene in ("box", "demo"):
            width, height = SIZES[scene]
            ours_ref = ours(scene, OURS_REFERENCE, folder, reference=True)[0]
            cycles_ref = cycles(scene, CYCLES_REFERENCE, folder)[0]
            ratios = [a / b for a, b in zip(brightness(ours_ref), brightness(cycles_ref))]
            print("%-5s references' mean brightness, ours / Cycles: whole %.3f, top third %.3f, middle %.3f, "
                  "bottom %.3f" % (scene, *ratios))
            n, err, ours_s = at_equal_noise(lambda s: ours(scene, s, folder), ours_ref, OURS_LADDER, args.target)
            c, cerr, cycles_s = at_equal_noise(lambda s: cycles(scene, s, folder), cycles_ref, CYCLES_LADDER,
                                               args.target)
            print("%-5s %d x %d: ours %.3f s (%d GI rays, noise %.3f); Cycles %.3f s (%d samples, noise %.3f); "
                  "ours / Cycles %.2f" % (scene, width, height, ours_s, n, err, cycles_s, c, cerr, ours_s / cycles_s))


if __name__ == "__main__":
    main()
