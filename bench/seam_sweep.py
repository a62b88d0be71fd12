"""The seam grid's long form (tests/seams/seam_grid.py): every light family in each of its modes,
through every GI engine, under every image sampler, at the samplers' defaults and with every
sample, against the truth. Prints one line per case: its error over the whole image and over each
third of its rows (the image's mean over the truth's, less 1), each with its standard error and
"FAIL" where it lies outside 1 % + 4 standard errors; cases the table marks as known faults say so.
Then every image sampler under every pixel filter (seam_grid.filter_cases): the adaptive ones on the
strips against the fixed grid (outside 4 standard errors: "FAIL"), each on the uniformly lit floor.

    python3 bench/seam_sweep.py [--light NAME] [--engine NAME] [--size 24] [--filters]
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


def report(case, measure, known=None):
    """Measures the case and prints its line; answers whether it lies outside its bounds."""
    start = time.monotonic()
    found = measure(case)
    print("%-78s %6.1fs  %s%s" % (case, time.monotonic() - start, "  ".join(
        "%s %+.4f ±%.4f%s" % (part, e, se, " FAIL" if abs(e) > bound else "") for part, e, se, bound in found),
        "  (known: %s)" % known if known else ""), flush=True)
    return any(abs(e) > bound for part, e, se, bound in found)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--light", help="only this family")
    parser.add_argument("--engine", help="only this GI engine")
    parser.add_argument("--size", type=int, default=24, help="image width and height")
    parser.add_argument("--filters", action="store_true", help="only the image samplers under the pixel filters")
    args = parser.parse_args()
    failed = 0
    cases = [] if args.filters else [c for c in seam_grid.every_case() if (not args.light or c.light == args.light)
                                     and (not args.engine or c.engine == args.engine)]
    for case in cases:
        failed += report(case, lambda c: seam_grid.measure(c, args.size, args.size), seam_grid.known_fault(case))
    filter_cases = seam_grid.filter_cases() if args.filters or not (args.light or args.engine) else []
    for case in filter_cases:
        failed += report(case, seam_grid.measure_filter_case)
    print("%d of %d cases outside their bounds" % (failed, len(cases) + len(filter_cases)))


if __name__ == "__main__":
    main()
