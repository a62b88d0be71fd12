"""Renders the GI box (examples/gi_box.py), the demo scene (examples/demo_scene.py) and the closed
room (examples/cornell_room.py) here and with Blender's Cycles (bench/cycles_scene.py builds the
same scenes), at the same size, with paths of the same bounces and every camera sample through its
pixel's centre on both sides, and prints each renderer's time at equal error against one common
reference: Cycles' long render.

A render's error is its RMS difference from that reference over the reference's mean. Each
renderer walks a ladder of sample counts (each at most 1.25 times the one before) from one up; the
first rung at or below the target is the one timed, as the median of three renders, the
renderers' renders interleaved. Our lines: the scene's own settings (the light cache as the
secondary engine where the scene uses it), brute force for both engines, and brute force with every
sample taken (no early stops of the DMC sampler, as Cycles renders here without adaptive
sampling). First the script
checks the reference: our own long render (brute force, no early stops) against it, in mean
brightness per third of the image and pixel by pixel.

Times are of the render alone (not of starting the process or building the scene); both renderers
render with the same thread count (--threads, by default every processor the process may run on:
run it under taskset to pin both to the same processors).

    python3 bench/gi_peer_compare.py [--target 0.05] [--threads N] [--scenes box,demo,room]

Blender comes with scripts/install-deps.sh --bench, which this script runs first.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUILD = os.environ.get("NYRA_BUILD_DIR", os.path.join(ROOT, "build"))
sys.path[:0] = [os.path.join(BUILD, "bin"), os.path.join(ROOT, "examples"), HERE]
os.environ.setdefault("NYRA_PLUGIN_DIR", os.path.join(BUILD, "plugins"))
os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

import cornell_room  # noqa: E402
import demo_scene  # noqa: E402
import gi_box  # noqa: E402
import gi_noise  # noqa: E402
from image_files import read_pixels  # noqa: E402

SCENES = ("box", "demo", "room")
SIZES = {"box": (192, 144), "demo": (256, 192), "room": (320, 240)}
# Bounces after the camera hit, the same on both sides: Cycles' max_bounces, our GI depth (brute
# force's and the light cache's).
BOUNCES = {"box": 8, "demo": 8, "room": 7}
TIMED_RENDERS = 3


def ladder(first, last, step=1.25):
    """Sample counts from first to last, each at most step times the one before (and at least one
    more)."""
    counts = [first]
    while counts[-1] < last:
        counts.append(max(counts[-1] + 1, int(counts[-1] * step)))
    return tuple(counts)


CYCLES_LADDER = ladder(1, 4096)
# The reference: two renders of half its samples each, of other seeds than the ladder's (0), so
# that their difference tells the reference's own noise.
CYCLES_REFERENCE = 4096
# Our GI rays at a primary bounce (per camera ray).
OURS_LADDER = ladder(1, 4096)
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


class Cycles:
    """One Blender process that has built the scene and renders it on request."""

    def __init__(self, scene, threads, folder):
        width, height = SIZES[scene]
        self.scene, self.folder = scene, folder
        self.errors = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen(
            ["blender", "-b", "--factory-startup", "--python", os.path.join(HERE, "cycles_scene.py"), "--", scene,
             str(width), str(height), str(BOUNCES[scene]), str(threads)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.errors, text=True)

    def render(self, samples, seed=0):
        """(pixels, seconds) of a render of samples per pixel."""
        out = os.path.join(self.folder, "cycles_%s_%d_%d.exr" % (self.scene, samples, seed))
        self.process.stdin.write("%d %d %s\n" % (samples, seed, out))
        self.process.stdin.flush()
        for line in self.process.stdout:
            if line.startswith("render seconds: "):
                return read_pixels(out), float(line.split()[-1])
        self.errors.seek(0)
        raise RuntimeError("Blender ended before its render:\n" + self.errors.read()[-4000:])

    def close(self):
        self.process.stdin.close()
        self.process.wait()
        self.errors.close()


class Overrides:
    """A scene whose plug-ins of the types named take more (or other) parameter values."""

    def __init__(self, scene, overrides):
        self.scene, self.overrides = scene, overrides

    def plugin(self, type_name, **values):
        return self.scene.plugin(type_name, **dict(values, **self.overrides.get(type_name, {})))

    def __getattr__(self, name):
        return getattr(self.scene, name)


def demo_builder(scene, width, height, gi_subdivs, dmc, overrides):
    demo_scene.build(Overrides(scene, overrides), width, height, gi_subdivs=gi_subdivs)
    scene.plugin("SettingsDMCSampler", **dmc)


def ours_settings(scene, engines, count, every_sample=False):
    """gi_box.render's keyword arguments for our render of the scene with count GI rays at a
    primary bounce: engines "defaults" (the scene's own) or "brute force" (for both engines); with
    every_sample, no run of samples ends early."""
    subdivs, mult = gi_rays(count)
    dmc = dict(OURS_DMC, subdivs_mult=mult)
    if every_sample:
        dmc["adaptive_amount"] = 0.0
    depth = BOUNCES[scene]
    brute = engines == "brute force"
    if scene == "demo":
        # One camera ray a pixel, through its centre, as in the other scenes.
        overrides = {"SettingsImageSampler": {"fixed_subdivs": 1}, "SettingsLightCache": {"depth": depth}}
        if brute:
            overrides.update({"SettingsGI": {"secondary_engine": 2}, "SettingsDMCGI": {"depth": depth}})
        return {"builder": demo_builder, "gi_subdivs": subdivs, "dmc": dmc, "overrides": overrides}
    example = {"box": gi_box, "room": cornell_room}[scene]
    base = example.BRUTE if brute else example.CACHE
    settings = {name: dict(values) for name, values in base.items()}
    settings["dmc_gi"]["subdivs"] = subdivs
    if brute:
        settings["dmc_gi"]["depth"] = depth
    else:
        settings["light_cache"]["depth"] = depth
    settings["dmc"] = dmc
    if scene == "room":
        settings["builder"] = cornell_room.build
    return settings


def ours(scene, engines, count, threads, every_sample=False):
    """(pixels, seconds, rays a pixel) of our render."""
    width, height = SIZES[scene]
    pixels, seconds, lines = gi_box.render(width=width, height=height, threads=threads,
                                           **ours_settings(scene, engines, count, every_sample))
    return pixels, seconds, gi_noise.rays(lines) / (width * height)


def brightness(image):
    """The mean of the colour components over the whole image and over its top, middle and bottom
    thirds."""
    a = numpy.asarray(image)[..., :3]
    h = a.shape[0]
    return [float(a.mean())] + [float(a[h * i // 3:h * (i + 1) // 3].mean()) for i in range(3)]


def walk(render, reference, counts, target):
    """Renders render(n) along the ladder until the error is at most the target. Answers the rungs
    tried as (n, error) and the index of the one that met the target (None when none did)."""
    tried = []
    for n in counts:
        tried.append((n, gi_noise.noise(render(n)[0], reference)))
        if tried[-1][1] <= target:
            return tried, len(tried) - 1
    return tried, None


def describe(unit, tried, met, seconds):
    n, err = tried[-1]
    below = "first rung" if len(tried) == 1 else "rung below: %d, error %.3f" % tried[-2]
    reached = "" if met is not None else " (target not reached at the ladder's top)"
    return "%d %s, error %.3f%s (%s; first rung's error %.3f); %.3f s (median of %s)" % (
        n, unit, err, reached, below, tried[0][1], statistics.median(seconds),
        ", ".join("%.3f" % s for s in seconds))


def compare(scene, target, threads, folder):
    width, height = SIZES[scene]
    print("%s, %d x %d, %d bounces after the camera hit" % (scene, width, height, BOUNCES[scene]))
    cycles = Cycles(scene, threads, folder)
    try:
        half = CYCLES_REFERENCE // 2
        a, b = cycles.render(half, 1)[0][..., :3], cycles.render(half, 2)[0][..., :3]
        reference = (a + b) / 2
        mean = float(reference.mean())
        ours_ref = ours(scene, "brute force", OURS_REFERENCE, threads, every_sample=True)[0][..., :3]
        ratios = [o / c for o, c in zip(brightness(ours_ref), brightness(reference))]
        print("  reference: Cycles at %d samples; its own noise (half its two halves' RMS difference over its "
              "mean) %.4f" % (CYCLES_REFERENCE, float(numpy.sqrt(((a - b) ** 2).mean())) / 2 / mean))
        print("  ours brute force at %d GI rays without early stops against it: mean brightness ours / Cycles "
              "whole %.4f, top third %.4f, middle %.4f, bottom %.4f; RMS difference over its mean %.4f"
              % (OURS_REFERENCE, *ratios, gi_noise.noise(ours_ref, reference)))

        lines = [("ours (%s)" % engines, "GI rays", lambda n, e=engines: ours(scene, e, n, threads))
                 for engines in ("defaults", "brute force")]
        lines.append(("ours (brute force, every sample)", "GI rays",
                      lambda n: ours(scene, "brute force", n, threads, every_sample=True)))
        lines.append(("Cycles", "samples", lambda n: cycles.render(n)))
        walks = [walk(render, reference, CYCLES_LADDER if name == "Cycles" else OURS_LADDER, target)
                 for name, _, render in lines]
        times = [[] for _ in lines]
        rays = {}
        for _ in range(TIMED_RENDERS):
            for i, (_, _, render) in enumerate(lines):
                result = render(walks[i][0][-1][0])
                times[i].append(result[1])
                if len(result) > 2:
                    rays[i] = result[2]
        for i, (name, unit, _) in enumerate(lines):
            extra = " %.0f rays a pixel;" % rays[i] if i in rays else ""
            print("  %-34s%s %s" % (name + ":", extra, describe(unit, *walks[i], times[i])))
        cycles_met = walks[-1][1]
        cycles_s = statistics.median(times[-1])
        for i, (name, _, _) in enumerate(lines[:-1]):
            met = walks[i][1]
            notes = []
            if met is None or cycles_met is None:
                notes.append("a renderer did not reach the target: no ratio at equal error")
            else:
                if met == 0:
                    notes.append("ours meets the target at its lowest rung: an upper bound")
                if cycles_met == 0:
                    notes.append("Cycles meets the target at its lowest rung: a lower bound")
            print("  %s / Cycles at equal error: %.2f%s" % (name, statistics.median(times[i]) / cycles_s,
                                                           " (%s)" % "; ".join(notes) if notes else ""))
    finally:
        cycles.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--target", type=float, default=0.05)
    parser.add_argument("--threads", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--scenes", default=",".join(SCENES))
    args = parser.parse_args()
    scenes = args.scenes.split(",")
    for scene in scenes:
        if scene not in SCENES:
            parser.error("no scene %r (the scenes: %s)" % (scene, ", ".join(SCENES)))
    subprocess.run([os.path.join(ROOT, "scripts", "install-deps.sh"), "--bench"], check=True)
    print("Error target %.1f%% (RMS against Cycles' long render, over its mean); %d threads for both renderers"
          % (args.target * 100, args.threads))
    with tempfile.TemporaryDirectory(prefix="nyra_peer_") as folder:
        for scene in scenes:
            compare(scene, args.target, args.threads, folder)


if __name__ == "__main__":
    main()
