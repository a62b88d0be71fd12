#!/usr/bin/env bash
# Renders the demo scene (examples/demo_scene.py) with this renderer and the same scene with
# POV-Ray 3.7 (bench/demo_scene.pov: same camera, objects, materials, lights, 2 x 2 rays per
# pixel), in turns, and prints each turn's times with the load average before it, then each one's
# median time and ours over its. Each time is the whole process, from start to exit.
#   RUNS    turns (default 3)
#   WIDTH, HEIGHT   image size (default 480 x 360, the demo's)
#   CPUS    processors both run on, as taskset -c takes them (e.g. 9-14); default all. POV-Ray is
#           given as many threads as the processors it may run on; ours takes its own count
#           (NYRA_RENDER_THREADS, when set, holds for ours)
# For example, at 1920 x 1080 on six processors:
#   RUNS=5 WIDTH=1920 HEIGHT=1080 CPUS=9-14 bench/bench_povray.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NYRA_BUILD_DIR:-$root/build}
command -v povray >/dev/null || "$root/scripts/install-deps.sh" --bench
runs=${RUNS:-3}
width=${WIDTH:-480}
height=${HEIGHT:-360}
on=()
if [ -n "${CPUS:-}" ]; then
  on=(taskset -c "$CPUS")
fi
processors=$("${on[@]}" nproc)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

ours() {
  PYTHONPATH="$build/bin" NYRA_PLUGIN_DIR="$build/plugins" QT_QPA_PLATFORM=offscreen \
    "${on[@]}" /usr/bin/python3 "$root/examples/demo_scene.py" --quiet --width "$width" --height "$height" \
    --out "$out/ours" >"$out/ours.log" 2>&1
}
# Antialiasing method 1 at threshold 0 with depth 2: 2 x 2 rays in every pixel that differs from
# its neighbours at all, no jitter.
theirs() {
  "${on[@]}" povray +I"$root/bench/demo_scene.pov" +O"$out/povray.png" +W"$width" +H"$height" +A0.0 +AM1 +R2 -J \
    +Q9 +WT"$processors" -D -V -GA >"$out/povray.log" 2>&1
}
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

printf 'demo scene at %s x %s on %s processor(s)%s\n' "$width" "$height" "$processors" \
  "${CPUS:+ (taskset -c $CPUS)}"
ours_times=() theirs_times=()
ours >/dev/null && theirs  # warm-up: caches, and both must work
for turn in $(seq "$runs"); do
  before=$(load)
  ours_times+=("$(seconds ours)")
  theirs_times+=("$(seconds theirs)")
  printf 'turn %s (load %s): ours %.3f s, POV-Ray %.3f s\n' "$turn" "$before" "${ours_times[-1]}" "${theirs_times[-1]}"
done
a=$(printf '%s\n' "${ours_times[@]}" | median)
b=$(printf '%s\n' "${theirs_times[@]}" | median)
printf 'demo scene, %s turns: ours %.3f s, POV-Ray %.3f s (medians); ours / POV-Ray = %.3f (load %s at the end)\n' \
  "$runs" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')" "$(load)"
