"""Light portals at equal render time: the closed box of examples/gi_box.py lit through its ceiling's
opening by a white dome, a dome textured with a bright patch near the zenith (the image of
tests/lights/test_light_portals.py), a white sky and a dome of a small sun-like patch, rendered
without a portal and with a rectangle portal filling the opening.

What is measured is the noise of the light alone: each scene is rendered as `--frames` frames,
whose pixels take the same camera rays (one a pixel, through its centre) and sample sequences
seeded by the frame, so that what differs between the frames is the light's sampling (the GI
rays, the dome's and the portal's samples). A render's noise is the RMS over the pixels of their
standard deviation across the frames, over the image's mean; no reference render enters it,
whose own noise or camera sampling (a sharp spot on the floor) would pull every ratio towards 1.
Noise at equal time compares as noise x sqrt(seconds) (the noise of n samples falls as
1 / sqrt(n)), seconds the median of the frames' times (the renders with and without the portal
taken in turn); the ratio printed is that of the render without the portal over the one with it
(above 1: the portal renders less noise in the same time). The means of the two, which the
portal must leave alike, are printed beside. Every sample is taken (DMC adaptive amount and
threshold 0).

    python3 bench/portal_noise.py [--build DIR] [--threads 4] [--frames 8]
"""
import argparse
import math
import os
import statistics
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WIDTH, HEIGHT = 48, 36


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.environ.get("NYRA_BUILD_DIR", os.path.join(SOURCE, "build")))
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--frames", type=int, default=8)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    sys.path[:0] = [os.path.join(build, "bin"), os.path.join(SOURCE, "examples"),
                    os.path.join(SOURCE, "tests", "lights")]
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    os.environ.setdefault("NYRA_PLUGIN_DIR", os.path.join(build, "plugins"))
    import numpy
    import gi_box
    import test_light_portals as portals

    def builder(frame, scene_values):
        def build_frame(scene, width, height, **rest):
            # The frame's number seeds its pixels' sample sequences.
            plugin = scene.plugin
            scene.plugin = lambda kind, **values: plugin(
                kind, **dict(values, **({"frame_start": frame} if kind == "SettingsOutput" else {})))
            portals.build(scene, width, height, **scene_values, **rest)
        return build_frame

    def render(frame, **scene):
        settings = {"dmc": portals.FIXED, "gi": dict(gi_box.BRUTE["gi"]), "dmc_gi": dict(gi_box.BRUTE["dmc_gi"]),
                    "sampler": {"type": 0, "fixed_subdivs": 1}}
        pixels, seconds, _ = gi_box.render(width=WIDTH, height=HEIGHT, threads=args.threads,
                                           builder=builder(frame, scene), **settings)
        return numpy.asarray(pixels)[..., :3], seconds

    with tempfile.TemporaryDirectory(prefix="nyra_portal_bench_") as folder:
        patch = os.path.join(folder, "patch.exr")
        portals.patch_sky(patch)
        # A sun-like patch too: small and so bright that the room's noise is the light its spot on
        # the floor sends round the room, which the dome's own samples find through the opening.
        sun = os.path.join(folder, "sun.exr")
        portals.patch_sky(sun, **portals.SUN)
        skies = (("white dome", {"dome": True}), ("textured dome", {"dome": True, "dome_texture": patch}),
                 ("white sky", {}), ("sun-like dome", {"dome": True, "dome_texture": sun}))
        print("GI box, %d x %d pixels, brute-force GI, %d render threads; the light's noise over %d frames "
              "x sqrt(seconds)" % (WIDTH, HEIGHT, args.threads, args.frames))
        for name, sky in skies:
            figures, means = {}, {}
            # The two take turns, so that a change in the machine's load falls on both alike.
            runs = {None: [], "rect": []}
            for frame in range(args.frames):
                for portal in runs:
                    runs[portal].append(render(frame, portal=portal, **sky))
            for portal in (None, "rect"):
                images = numpy.stack([r[0] for r in runs[portal]])
                seconds = statistics.median(r[1] for r in runs[portal])
                means[portal] = float(images.mean())
                noise = float(numpy.sqrt(images.var(axis=0, ddof=1).mean())) / means[portal]
                figures[portal] = noise * math.sqrt(seconds)
                print("  %-14s %-9s noise %.4f, %.3f s, noise x sqrt(s) %.5f, mean %.5f"
                      % (name, "portal" if portal else "no portal", noise, seconds, figures[portal], means[portal]))
            print("  %-14s equal-time noise ratio (without / with the portal): %.2f; means differ by %.1f %%"
                  % (name, figures[None] / figures["rect"], 100.0 * (means["rect"] / means[None] - 1.0)))


if __name__ == "__main__":
    main()
