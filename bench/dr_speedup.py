"""The demo scene rendered locally and shared with two render slaves on this machine, each process
with the same number of render threads; prints both times and the speed-up, and for comparison the
local render with as many threads as the three processes have together (what the machine itself
gives them). The slaves run in network namespaces of their own (tests/dr/loopback_slaves.py: root
or CAP_SYS_ADMIN), each reached over a virtual Ethernet link of its own, so the machine needs at
least three times the threads free to show their share.
Where it has that many processors, each process keeps to processors of its own, as it would on a
machine of its own (the client and the local renders to the first ones, each slave to the next).
The three renders take turns, `--repeat` times, and each figure is the median of its runs.

    python3 bench/dr_speedup.py [--build DIR] [--width 640 --height 480] [--threads 4] [--repeat 3]
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.environ.get("NYRA_BUILD_DIR", os.path.join(SOURCE, "build")))
    parser.add_argument("--width", type=int, default=640)
    parser.add_argument("--height", type=int, default=480)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    sys.path[:0] = [os.path.join(build, "bin"), os.path.join(SOURCE, "examples"), os.path.join(SOURCE, "tests", "dr")]
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
    os.environ.setdefault("NYRA_PLUGIN_DIR", os.path.join(build, "plugins"))
    import demo_scene
    import loopback_slaves

    if not loopback_slaves.namespaces_work():
        sys.exit("dr_speedup.py: network namespaces cannot be made here (run as root)")
    temp = tempfile.mkdtemp(prefix="nyra_dr_bench_")
    processors = sorted(os.sched_getaffinity(0))
    pin = len(processors) >= 3 * args.threads
    own = [set(processors[i * args.threads:(i + 1) * args.threads]) for i in range(3)]
    slaves = []
    try:
        for i in range(2):
            folder = os.path.join(temp, "slave%d" % i)
            os.makedirs(folder)
            env = dict(os.environ, TMPDIR=folder, NYRA_RENDER_THREADS=str(args.threads))
            if pin:
                os.sched_setaffinity(0, own[i + 1])  # the slave inherits it
            slaves.append(loopback_slaves.Slave(os.path.join(build, "bin", "SlaveLauncher"), env, cwd=folder, direct=i))
        if pin:
            os.sched_setaffinity(0, own[0])
        for slave in slaves:
            if not slave.wait_for(loopback_slaves.READY):
                sys.exit("dr_speedup.py: a slave did not start:\n" + "\n".join(slave.output()))
        addresses = ",".join(s.address for s in slaves)

        def seconds(shared, threads=args.threads):
            """One render's time."""
            if pin:
                os.sched_setaffinity(0, set().union(*own[:threads // args.threads]))
            _, t, lines = demo_scene.render(os.path.join(temp, "out"), threads=threads, width=args.width,
                                            height=args.height, quiet=True, slaves=addresses if shared else None)
            if shared:
                counts = [line.split("Distributed rendering: ", 1)[1] for line in lines if " rendered " in line]
                print("  " + "; ".join(counts))
            return t

        print("load average: %.1f %.1f %.1f on %d processors" % (os.getloadavg() + (os.cpu_count(),)))
        if pin:
            print("processors: client and local renders %s, slaves %s and %s"
                  % tuple(",".join(map(str, sorted(c))) for c in own))
        # The three renders take turns, so that a change in what the machine gives (its other load)
        # moves all three alike; each figure is the median of its runs.
        runs = {"local": [], "shared": [], "together": []}
        for _ in range(args.repeat):
            runs["local"].append(seconds(False))
            runs["shared"].append(seconds(True))
            # What the machine itself gives the three processes' threads, for comparison.
            runs["together"].append(seconds(False, 3 * args.threads))
        local, shared, together = (statistics.median(runs[k]) for k in ("local", "shared", "together"))
        print("local: %.2f s (%d x %d, %d render threads, median of %d)"
              % (local, args.width, args.height, args.threads, args.repeat))
        print("with two slaves: %.2f s (%d render threads in each of the three processes)" % (shared, args.threads))
        print("speed-up: %.2fx" % (local / shared))
        print("local with %d render threads: %.2f s, %.2fx" % (3 * args.threads, together, local / together))
        # The slaves' overhead against one process with all the threads, a figure the load moves far
        # less than the speed-up.
        print("two slaves against %d local threads: %.2f of the time" % (3 * args.threads, shared / together))
        print("load average: %.1f %.1f %.1f" % os.getloadavg())
    finally:
        for slave in slaves:
            slave.stop()
        shutil.rmtree(temp, ignore_errors=True)


if __name__ == "__main__":
    main()
