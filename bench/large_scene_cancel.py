"""Times cancel_render on the demo scene with 100,000 spheres added, cancelled during the set-up
(as the spheres make their meshes) and as the light cache starts: from the call to its return,
from the render's last line to the return, and the deleting of the instances after it
(destroy_nfb waits for it). The live edits' cancels are timed by the interactive engine's
LiveEditCancels tests, which print their times.

    PYTHONPATH=build/bin:examples:tests/demo NYRA_PLUGIN_DIR=build/plugins QT_QPA_PLATFORM=offscreen \\
        python3 bench/large_scene_cancel.py [--runs N]
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "demo"))

import test_large_scene_cancel  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=3)
    runs = parser.parse_args().runs
    case = test_large_scene_cancel.LargeSceneCancelTest()
    print("%-12s %-4s %12s %16s %12s" % ("cancel in", "run", "call (s)", "after end (s)", "deleting (s)"))
    for phase, at in (("set-up", "Starting the render sequence"), ("light cache", "Light cache: tracing")):
        for run in range(runs):
            took, after, renderer, scene, progress, _ = case.cancelled(at)
            start = time.monotonic()
            renderer.destroy_nfb()
            deleting = time.monotonic() - start
            renderer.set_progress_callback(None)
            del renderer, scene, progress
            print("%-12s %-4d %12.3f %16.3f %12.3f" % (phase, run, took, after, deleting))
    print("load %s" % " ".join("%.1f" % x for x in os.getloadavg()))


if __name__ == "__main__":
    main()
