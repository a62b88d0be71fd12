"""The seam grid's long form (tests/seams/seam_grid.py): every light family in each of its modes,
through every GI engine, under every image sampler, at the samplers' defaults and with every
sample, against the truth. Prints one line per case: its error over the whole image and over each
third of its rows (the image's mean over the truth's, less 1), each with its standard error and
"FAIL" where it lies outside 1 % + 4 standard errors; cases the table marks as known faults say so.
Then every image sampler under every pixel filter (seam_grid.filter_cases): the adaptive ones on the
strips against the fixed grid (outside 4 standard errors: "FAIL"), each on the uniformly lit floor.

With --rooms, the seams where surfaces meet instead (tests/seams/seam_rooms.py): every kind of
geometry as a sealed room and resting on a plane, hair strands and particle spheres resting on a
room's floor, the rooms of moving meshes under motion blur, the turned cube and the touching instances, at
each of --sizes wide, each line the brightest pixel and the pixels lit ("FAIL" above 1e-3); and the
floor under a dome with a roof beyond a GI ray distance through every GI engine, against the floor
without the distance and the truth.

    python3 bench/seam_sweep.py [--light NAME] [--engine NAME] [--size 24] [--filters]
    python3 bench/seam_sweep.py --rooms [--sizes 160,200,256]
"""
import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUILD = os.environ.get("NYRA_BUILD_DIR", os.path.join(ROOT, "build"))
sys.path[:0] = [os.path.join(BUILD, "bin"), os.path.join(ROOT, "examples"), os.path.join(ROOT, "tests", "seams")]
os.environ.setdefault("NYRA_PLUGIN_DIR", os.path.join(BUILD, "plugins"))
os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

import seam_grid  # noqa: E402
import seam_rooms  # noqa: E402


def report(case, measure, known=None):
    """Measures the case and prints its line; answers whether it lies outside its bounds."""
    start = time.monotonic()
    found = measure(case)
    print("%-78s %6.1fs  %s%s" % (case, time.monotonic() - start, "  ".join(
        "%s %+.4f ±%.4f%s" % (part, e, se, " FAIL" if abs(e) > bound else "") for part, e, se, bound in found),
        "  (known: %s)" % known if known else ""), flush=True)
    return any(abs(e) > bound for part, e, se, bound in found)


def sweep_grid(args):
    failed = 0
    cases = [] if args.filters else [c for c in seam_grid.every_case() if (not args.light or c.light == args.light)
                                     and (not args.engine or c.engine == args.engine)]
    for case in cases:
        failed += report(case, lambda c: seam_grid.measure(c, args.size, args.size), seam_grid.known_fault(case))
    filter_cases = seam_grid.filter_cases() if args.filters or not (args.light or args.engine) else []
    for case in filter_cases:
        failed += report(case, seam_grid.measure_filter_case)
    print("%d of %d cases outside their bounds" % (failed, len(cases) + len(filter_cases)))


def sweep_rooms(args):
    failed = total = 0
    sizes = [int(s) for s in args.sizes.split(",")]
    rooms = [(name, add, False) for name, add in seam_rooms.KINDS.items()]
    rooms += [(name + " on a plane", add, True) for name, add in seam_rooms.KINDS.items() if name != "infinite planes"]
    rooms += [(name, add, True) for name, add in seam_rooms.ON_THE_FLOOR.items()]
    rooms += [(name, add, False) for name, add in seam_rooms.MOVING.items()]
    rooms += [(name, add, False) for name, add in seam_rooms.SEAMS.items()]
    for name, add, on_plane in rooms:
        for width in sizes:
            start = time.monotonic()
            brightest, lit = seam_rooms.room_light(add, width, width * 3 // 4, on_plane)
            bad = brightest >= seam_rooms.BLACK
            failed += bad
            total += 1
            print("%-40s %4d px %6.1fs  brightest %.5f, %d pixels lit%s" % (
                name, width, time.monotonic() - start, brightest, lit, " FAIL" if bad else ""), flush=True)
    for engine, settings in seam_grid.ENGINES.items():
        if engine == "off":
            continue
        without = seam_rooms.roofed_floor(engine=settings)
        for case, values, truth, same in seam_rooms.ROOF_CASES:
            floor = seam_rooms.roofed_floor(engine=settings, **values)
            bad = abs(floor - truth) >= 0.02 or (same and abs(floor - without) >= 0.002)
            failed += bad
            total += 1
            print("roofed floor, GI %-22s %-40s %.4f (truth %.2f, without the distance %.4f)%s" % (
                engine, case, floor, truth, without, " FAIL" if bad else ""), flush=True)
    print("%d of %d rooms and floors outside their bounds" % (failed, total))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--light", help="only this family")
    parser.add_argument("--engine", help="only this GI engine")
    parser.add_argument("--size", type=int, default=24, help="image width and height")
    parser.add_argument("--filters", action="store_true", help="only the image samplers under the pixel filters")
    parser.add_argument("--rooms", action="store_true", help="the rooms and the roofed floor instead of the grid")
    parser.add_argument("--sizes", default="160,200,256", help="the rooms' image widths")
    args = parser.parse_args()
    if args.rooms:
        sweep_rooms(args)
    else:
        sweep_grid(args)


if __name__ == "__main__":
    main()
