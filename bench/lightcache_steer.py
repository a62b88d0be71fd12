"""The light cache's steering of GI rays at equal time: three rooms (the Cornell room of
examples/cornell_room.py, the same room with a glossy floor, and the box of examples/gi_box.py,
lit by a sun through a small opening), each rendered with the plain light cache and with the
cache's adaptive sampling (`adaptive_sampling`) at `min_paths_per_sample` 0 and 16, and with
`adaptive_dirs_only` against brute force of the cache's depth.

Every render takes one camera ray a pixel through its centre and every GI ray of its run (DMC
adaptive amount 0), on one render thread. Each frame seeds the cache's paths and every pixel's
sequences anew; a frame's references are long renders of that frame (the plain cache at
`--reference` GI subdivs, the same cache, for the cache's settings; brute force at
`--brute-reference` subdivs for brute force and the directions-only cache), so that an error is
what the GI rays' sampling leaves (the light samples at the camera's hit take the same values in a
frame's renders). Error: the RMS over the pixels of the difference from the reference. Cost: the
render's CPU time (getrusage of the process, the render on one thread), whole and without the
cache's build. The settings of a frame are rendered in turns, their order rotated from frame to
frame, so that a change in the machine's load falls on all alike.

Equal-time ratio of a setting against its baseline (the plain cache of the same
min_paths_per_sample; brute force for the directions-only cache):
(err_base^2 * t_base) / (err^2 * t), the errors' squares and the times each a mean over the frames,
its uncertainty the jackknife's over the frames. Above 1: the setting renders less error in the
same time.

    python3 bench/lightcache_steer.py [--build DIR] [--frames 4] [--rooms box,glossy,sun] [--size 48]
"""
import argparse
import math
import os
import resource
import sys
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

ROOMS = ("box", "glossy", "sun")
ROOM_NAMES = {"box": "Cornell box", "glossy": "glossy-floor room", "sun": "sun through an opening"}


def cpu_seconds():
    """The process's CPU time, user and system, all its threads."""
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.environ.get("NYRA_BUILD_DIR", os.path.join(SOURCE, "build")))
    parser.add_argument("--frames", type=int, default=4)
    parser.add_argument("--rooms", default=",".join(ROOMS))
    parser.add_argument("--size", type=int, default=48, help="the image's width (the sun room's height is 3/4 of it)")
    parser.add_argument("--subdivs", type=int, default=8, help="the GI subdivs of the renders compared")
    parser.add_argument("--reference", type=int, default=48, help="the GI subdivs of the cache's references")
    parser.add_argument("--brute-reference", type=int, default=32, help="the GI subdivs of brute force's references")
    parser.add_argument("--cache-subdivs", type=int, default=0,
                        help="the cache's subdivs (0: the room's, 500 for the Cornell rooms, 300 for the sun room)")
    parser.add_argument("--settings", default="", help="the settings to render (all when empty), by name, commas")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    sys.path[:0] = [os.path.join(build, "bin"), os.path.join(SOURCE, "examples")]
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    os.environ.setdefault("NYRA_PLUGIN_DIR", os.path.join(build, "plugins"))
    os.environ["NYRA_RENDER_THREADS"] = "1"
    import numpy
    import PyNyra
    import cornell_room
    import demo_scene
    import gi_box

    N = PyNyra.NUtils
    fixed = {"adaptive_amount": 0.0}

    def blinn_floor(scene):
        """A glossy reflector of the room's white, no diffuse part."""
        return demo_scene.kelvan(scene, scene.plugin("BRDFBlinn", color=N.Color(*cornell_room.WHITE),
                                                     reflectionGlossiness=0.7, hilightGlossiness=0.7))

    class Log(PyNyra.SimplifiedProgressCallback):
        def __init__(self):
            PyNyra.SimplifiedProgressCallback.__init__(self)
            self.lines = []
            self.cache_done = None
            self.passes = None

        def WriteLine(self, text):
            self.lines.append(text)
            # "Light cache: tracing N paths in P pass(es)", then "Light cache: pass i of P done, K points".
            if text.startswith("Light cache: pass ") and " done" in text:
                words = text.split()
                if words[3] == words[5]:
                    self.cache_done = cpu_seconds()

    def render(room, frame, settings):
        """(pixels, CPU seconds of the render, of its cache's build, rays traced)."""
        plugin_dir = os.environ["NYRA_PLUGIN_DIR"]
        PyNyra.init_nyra("")
        renderer = PyNyra.BasicNyraRenderer()
        if not renderer.load_library(os.path.join(plugin_dir, "nyra_*.so")):
            raise RuntimeError("no plug-in library found in " + plugin_dir)
        scene = demo_scene.Scene(renderer)
        plugin = scene.plugin
        # The frame's number seeds the cache's paths and the pixels' sequences.
        scene.plugin = lambda kind, **values: plugin(
            kind, **dict(values, **({"frame_start": frame} if kind == "SettingsOutput" else {})))
        width = args.size
        if room == "sun":
            gi_box.build(scene, width, width * 3 // 4, **settings)
        else:
            cornell_room.build(scene, width, width, floor=blinn_floor if room == "glossy" else None, **settings)
        renderer.setup_nfb(None)
        log = Log()
        renderer.set_progress_callback(log)
        start = cpu_seconds()
        renderer.render()
        while not renderer.is_render_finished():
            time.sleep(0.002)
        seconds = cpu_seconds() - start
        cache = log.cache_done - start if log.cache_done is not None else 0.0
        import tempfile
        import OpenImageIO as oiio
        with tempfile.TemporaryDirectory(prefix="nyra_lcsteer_") as folder:
            out = os.path.join(folder, "room.exr")
            if not renderer.save_nfb_image(out):
                raise RuntimeError("the image could not be saved")
            pixels = numpy.asarray(oiio.ImageBuf(out).get_pixels(oiio.FLOAT))[..., :3].astype(float)
        return pixels, seconds, cache, demo_scene.rays_traced(log.lines)

    def settings_of(room, subdivs, secondary, **light_cache):
        depth = 8 if room == "sun" else 7
        lc = {"subdivs": args.cache_subdivs or (300 if room == "sun" else 500), "sample_size": 0.02, "num_passes": 4,
              "depth": depth}
        lc.update(light_cache)
        gi = {"on": True, "primary_engine": 2, "secondary_engine": secondary}
        values = {"gi": gi, "dmc_gi": {"subdivs": subdivs, "depth": depth}, "dmc": fixed}
        if secondary == 3:
            values["light_cache"] = lc
        return values

    # name: (light-cache values or None for brute force, reference, baseline)
    setups = {
        "plain 0": ({"min_paths_per_sample": 0}, "cache 0", None),
        "steered 0": ({"min_paths_per_sample": 0, "adaptive_sampling": True}, "cache 0", "plain 0"),
        "plain 16": ({"min_paths_per_sample": 16}, "cache 16", None),
        "steered 16": ({"min_paths_per_sample": 16, "adaptive_sampling": True}, "cache 16", "plain 16"),
        "brute": (None, "brute", None),
        "dirs only 0": ({"min_paths_per_sample": 0, "adaptive_sampling": True, "adaptive_dirs_only": True}, "brute",
                        "brute"),
        "dirs only 16": ({"min_paths_per_sample": 16, "adaptive_sampling": True, "adaptive_dirs_only": True}, "brute",
                         "brute"),
    }
    chosen = [s.strip() for s in args.settings.split(",") if s.strip()] or list(setups)
    for name in chosen:
        if name not in setups:
            raise SystemExit("no setting %r (%s)" % (name, ", ".join(setups)))
        base = setups[name][2]
        if base and base not in chosen:
            chosen.append(base)
    chosen = [n for n in setups if n in chosen]
    references = {setups[n][1] for n in chosen}

    def values_of(room, name, subdivs):
        lc = setups[name][0]
        return settings_of(room, subdivs, 2 if lc is None else 3, **(lc or {}))

    def reference_values(room, ref):
        if ref == "brute":
            return settings_of(room, args.brute_reference, 2)
        return settings_of(room, args.reference, 3, min_paths_per_sample=int(ref.split()[1]))

    print("Light-cache steering at equal time: %s" % time.strftime("%Y-%m-%d %H:%M"))
    print("  %d frames, image %d px wide, GI subdivs %d (references: cache %d, brute force %d), one render thread"
          % (args.frames, args.size, args.subdivs, args.reference, args.brute_reference))
    print("  load before: %s" % " ".join("%.1f" % v for v in os.getloadavg()))
    for room in [r.strip() for r in args.rooms.split(",") if r.strip()]:
        results = {n: [] for n in chosen}
        for frame in range(args.frames):
            refs = {ref: render(room, frame, reference_values(room, ref))[0] for ref in sorted(references)}
            order = chosen[frame % len(chosen):] + chosen[:frame % len(chosen)]
            for name in order:
                pixels, seconds, cache, rays = render(room, frame, values_of(room, name, args.subdivs))
                ref = refs[setups[name][1]]
                err2 = float(((pixels - ref) ** 2).mean())
                results[name].append((err2, seconds, cache, rays, float(pixels.mean()), float(ref.mean())))
        print("%s (load %s)" % (ROOM_NAMES.get(room, room), " ".join("%.1f" % v for v in os.getloadavg())))
        print("  %-13s %9s %8s %8s %8s %11s %9s  %s" % ("setting", "RMSE", "CPU s", "cache s", "image s", "rays",
                                                       "mean/ref", "equal-time ratio (whole; image only)"))
        for name in chosen:
            rows = results[name]
            err2 = numpy.array([r[0] for r in rows])
            t = numpy.array([r[1] for r in rows])
            tc = numpy.array([r[2] for r in rows])
            line = "  %-13s %9.5f %8.3f %8.3f %8.3f %11d %9.4f" % (
                name, math.sqrt(err2.mean()), t.mean(), tc.mean(), (t - tc).mean(), int(numpy.mean([r[3] for r in rows])),
                numpy.mean([r[4] for r in rows]) / numpy.mean([r[5] for r in rows]))
            base = setups[name][2]
            if base:
                b = results[base]
                be2 = numpy.array([r[0] for r in b])
                bt = numpy.array([r[1] for r in b])
                btc = numpy.array([r[2] for r in b])
                parts = []
                for whole in (True, False):
                    x, bx = (t, bt) if whole else (t - tc, bt - btc)

                    def ratio(keep):
                        return (be2[keep].mean() * bx[keep].mean()) / (err2[keep].mean() * x[keep].mean())

                    everything = numpy.ones(len(rows), bool)
                    r = ratio(everything)
                    n = len(rows)
                    if n > 1:
                        jack = numpy.array([ratio(numpy.arange(n) != k) for k in range(n)])
                        sd = math.sqrt((n - 1) / n * ((jack - jack.mean()) ** 2).sum())
                        parts.append("%.3f +- %.3f" % (r, sd))
                    else:
                        parts.append("%.3f" % r)
                line += "  %s; %s (vs %s)" % (parts[0], parts[1], base)
            print(line)
        sys.stdout.flush()
    print("  load after: %s" % " ".join("%.1f" % v for v in os.getloadavg()))


if __name__ == "__main__":
    main()
