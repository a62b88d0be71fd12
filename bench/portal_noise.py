"""Light portals at equal render time: the closed box of examples/gi_box.py lit through its ceiling's
opening by a white dome, a dome textured with a bright patch near the zenith (the image of
tests/lights/test_light_portals.py), a white sky and a dome of a small sun-like patch, rendered
without a portal and with a rectangle portal filling the opening. A render's error is its RMS
difference from a long reference render of the same sky without a portal, over the reference's
mean; errors at equal time compare as error x sqrt(seconds) (the error of n samples falls as
1 / sqrt(n)), and the ratio printed is that of the render without the portal over the one with it
(above 1: the portal renders less noise in the same time). Every sample is taken (DMC adaptive
amount and threshold 0); each time is the median of `--repeat` renders.

    python3 bench/portal_noise.py [--build DIR] [--threads 4] [--repeat 3]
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
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    sys.path[:0] = [os.path.join(build, "bin"), os.path.join(SOURCE, "examples"),
                    os.path.join(SOURCE, "tests", "lights")]
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    os.environ.setdefault("NYRA_PLUGIN_DIR", os.path.join(build, "plugins"))
    import numpy
    import gi_box
    import test_light_portals as portals

    def render(camera, gi_subdivs, **scene):
        settings = {"dmc": portals.FIXED, "gi": dict(gi_box.BRUTE["gi"]),
                    "dmc_gi": dict(gi_box.BRUTE["dmc_gi"], subdivs=gi_subdivs),
                    "sampler": {"type": 0, "fixed_subdivs": camera}}
        pixels, seconds, _ = gi_box.render(width=WIDTH, height=HEIGHT, threads=args.threads,
                                           builder=lambda s, w, h, **rest: portals.build(s, w, h, **scene, **rest),
                                           **settings)
        return numpy.asarray(pixels)[..., :3], seconds

    with tempfile.TemporaryDirectory(prefix="nyra_portal_bench_") as folder:
        patch = os.path.join(folder, "patch.exr")
        portals.patch_sky(patch)
        # A sun-like patch too: small and so bright that the room's noise is the light its spot on
        # the floor sends round the room, which the dome's own samples find through the opening.
        sun = os.path.join(folder, "sun.exr")
        portals.patch_sky(sun, zenith=0.12, radius=0.08, bright=200.0, rest=0.2)
        skies = (("white dome", {"dome": True}), ("textured dome", {"dome": True, "dome_texture": patch}),
                 ("white sky", {}), ("sun-like dome", {"dome": True, "dome_texture": sun}))
        print("GI box, %d x %d pixels, brute-force GI, %d render threads; error x sqrt(seconds) against a "
              "reference of 8 x 8 camera samples and GI subdivs 16" % (WIDTH, HEIGHT, args.threads))
        for name, sky in skies:
            reference, _ = render(8, 16, **sky)
            mean = float(reference.mean())
            figures = {}
            for portal in (None, "rect"):
                runs = [render(1, 8, portal=portal, **sky) for _ in range(args.repeat)]
                image, seconds = runs[0][0], statistics.median(r[1] for r in runs)
                error = float(numpy.sqrt(((image - reference) ** 2).mean())) / mean
                figures[portal] = error * math.sqrt(seconds)
                print("  %-14s %-9s error %.4f, %.3f s, error x sqrt(s) %.5f"
                      % (name, "portal" if portal else "no portal", error, seconds, figures[portal]))
            print("  %-14s equal-time error ratio (without / with the portal): %.2f"
                  % (name, figures[None] / figures["rect"]))


if __name__ == "__main__":
    main()
