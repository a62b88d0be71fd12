"""Light portals at equal render time, in two rooms:

- the closed box of examples/gi_box.py lit through its ceiling's opening by a white dome, a dome
  textured with a bright patch near the zenith (the image of tests/lights/test_light_portals.py),
  a white sky and a dome of a small sun-like patch, with and without a rectangle portal filling
  the opening;
- the room of tests/seams/window_room.py, lit through one window in a wall, the camera facing
  away from it, under a sun and its sky, the same sky without the sun, a 64 x 32 dome of a small
  sun-like patch, a dome of a broad bright patch and a white dome, with no portal, a rectangle
  portal and a mesh portal in the window.

What is measured is the noise of the light alone: each scene is rendered as `--frames` frames,
whose pixels take the same camera rays (one a pixel, through its centre) and sample sequences
seeded by the frame, so that what differs between the frames is the light's sampling (the GI
rays, the lights' and the portal's samples). A render's noise is the RMS over the pixels of their
standard deviation across the frames, over the image's mean; no reference render enters it,
whose own noise or camera sampling would pull every ratio towards 1.

Its cost is the CPU time of the render threads over the render (the process's less the calling
thread's, so that the machine's load counts only as far as it slows the CPU itself), one render thread by default,
the renders with and without a portal taken in turn so that a change in the load falls on each
alike. Noise at equal time compares as noise x sqrt(CPU seconds) (the noise of n samples falls
as 1 / sqrt(n)); the ratio printed is that of the render without the portal over the one with it
(above 1: the portal renders less noise in the same time), with its standard error over the
frames (jackknife: the ratio again with each frame left out). The means, which the portal must
leave alike, are printed beside. Every sample is taken (DMC adaptive amount and threshold 0).

    python3 bench/portal_noise.py [--build DIR] [--threads 1] [--frames 16] [--room box|window]
"""
import argparse
import math
import os
import sys
import resource
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WIDTH, HEIGHT = 48, 36


def render_threads_cpu():
    """The CPU seconds the process's threads but the caller's have run, those that ended too."""
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime - time.thread_time()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.environ.get("NYRA_BUILD_DIR", os.path.join(SOURCE, "build")))
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--frames", type=int, default=16)
    parser.add_argument("--room", choices=("box", "window"), action="append",
                        help="only this room (either room by default)")
    parser.add_argument("--sky", action="append", help="only this sky (as the table names it)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    sys.path[:0] = [os.path.join(build, "bin"), os.path.join(SOURCE, "examples"),
                    os.path.join(SOURCE, "tests", "lights"), os.path.join(SOURCE, "tests", "seams")]
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    os.environ.setdefault("NYRA_PLUGIN_DIR", os.path.join(build, "plugins"))
    import numpy
    import gi_box
    import test_light_portals as portals
    import window_room

    def timed(builder, **settings):
        """(pixels, CPU seconds of the render threads over the render, once the scene is built)."""
        start = [0.0]

        def build_and_mark(scene, width, height, **rest):
            builder(scene, width, height, **rest)
            start[0] = render_threads_cpu()

        pixels, _, _ = gi_box.render(width=WIDTH, height=HEIGHT, threads=args.threads, builder=build_and_mark,
                                     **settings)
        return numpy.asarray(pixels)[..., :3], render_threads_cpu() - start[0]

    def box_render(frame, portal, sky):
        def build_frame(scene, width, height, **rest):
            # The frame's number seeds its pixels' sample sequences.
            plugin = scene.plugin
            scene.plugin = lambda kind, **values: plugin(
                kind, **dict(values, **({"frame_start": frame} if kind == "SettingsOutput" else {})))
            portals.build(scene, width, height, portal=portal, **sky, **rest)
        settings = {"dmc": portals.FIXED, "gi": dict(gi_box.BRUTE["gi"]), "dmc_gi": dict(gi_box.BRUTE["dmc_gi"]),
                    "sampler": {"type": 0, "fixed_subdivs": 1}}
        return timed(build_frame, **settings)

    def window_render(frame, portal, sky):
        placed = [(portal, 1.0)] if portal else []
        return timed(lambda scene, width, height, **rest: window_room.build(
            scene, width, height, portals=placed, frame=frame, **sky))

    def compare(room, name, kinds, render):
        runs = {kind: [] for kind in kinds}
        # The renders take turns, so that a change in the machine's load falls on each alike.
        for frame in range(args.frames):
            for kind in kinds:
                runs[kind].append(render(frame, kind))
        images = {kind: numpy.stack([r[0] for r in runs[kind]]) for kind in kinds}
        seconds = {kind: numpy.array([r[1] for r in runs[kind]]) for kind in kinds}

        def figure(kind, keep):
            image = images[kind][keep]
            noise = float(numpy.sqrt(image.var(axis=0, ddof=1).mean())) / float(image.mean())
            return noise * math.sqrt(float(seconds[kind][keep].mean())), noise

        every = numpy.arange(args.frames)
        bare = figure(None, every)
        for kind in kinds:
            value, noise = figure(kind, every)
            mean = float(images[kind].mean())
            line = "  %-6s %-24s %-9s noise %.4f, %.3f CPU s, noise x sqrt(s) %.5f, mean %.5f" % (
                room, name, kind or "no portal", noise, seconds[kind].mean(), value, mean)
            if kind is not None:
                # The ratio and its jackknife standard error over the frames.
                ratio = bare[0] / value
                left = [figure(None, every[every != i])[0] / figure(kind, every[every != i])[0]
                        for i in range(args.frames)]
                n = len(left)
                error = math.sqrt((n - 1) / n * sum((r - numpy.mean(left)) ** 2 for r in left))
                line += "; equal-time ratio %.2f +- %.2f, noise at equal samples %+.1f %%, mean %+.2f %%" % (
                    ratio, error, 100.0 * (noise / bare[1] - 1.0), 100.0 * (mean / float(images[None].mean()) - 1.0))
            print(line, flush=True)

    with tempfile.TemporaryDirectory(prefix="nyra_portal_bench_") as folder:
        print("%d x %d pixels, brute-force GI, %d render thread(s), %d frames; load %s" % (
            WIDTH, HEIGHT, args.threads, args.frames, " ".join("%.1f" % x for x in os.getloadavg())), flush=True)
        wanted = lambda name: not args.sky or name in args.sky  # noqa: E731
        if not args.room or "box" in args.room:
            patch = os.path.join(folder, "patch.exr")
            portals.patch_sky(patch)
            # A sun-like patch too: small and so bright that the room's noise is the light its spot on
            # the floor sends round the room, which the dome's own samples find through the opening.
            sun = os.path.join(folder, "sun.exr")
            portals.patch_sky(sun, **portals.SUN)
            skies = (("white dome", {"dome": True}), ("textured dome", {"dome": True, "dome_texture": patch}),
                     ("white sky", {}), ("sun-like dome", {"dome": True, "dome_texture": sun}))
            for name, sky in skies:
                if wanted(name):
                    compare("box", name, (None, "rect"), lambda frame, kind: box_render(frame, kind, sky))
        if not args.room or "window" in args.room:
            textures = window_room.write_textures(folder)
            for name in window_room.SKIES:
                if wanted(name):
                    sky = {"sky": name, "textures": textures}
                    compare("window", name, (None, "rect", "mesh"), lambda frame, kind: window_render(frame, kind, sky))


if __name__ == "__main__":
    main()
