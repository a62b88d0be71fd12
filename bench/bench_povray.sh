#!/usr/bin/env bash
# Renders the demo scene (examples/demo_scene.py) with this renderer and the same scene with
# POV-Ray 3.7 (bench/demo_scene.pov: same camera, objects, materials, lights, 480 x 360 pixels,
# 2 x 2 rays per pixel, all cores), in turns, and prints each one's median time and ours over its.
# Each time is the whole process, from start to exit. RUNS sets the number of turns (default 3).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NYRA_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh" --bench
runs=${RUNS:-3}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

ours() {
  PYTHONPATH="$build/bin" NYRA_PLUGIN_DIR="$build/plugins" QT_QPA_PLATFORM=offscreen \
    /usr/bin/python3 "$root/examples/demo_scene.py" --quiet --out "$out/ours" >"$out/ours.log" 2>&1
}
# Antialiasing method 1 at threshold 0 with depth 2: 2 x 2 rays in every pixel that differs from
# its neighbours at all, no jitter.
theirs() {
  povray +I"$root/bench/demo_scene.pov" +O"$out/povray.png" +W480 +H360 +A0.0 +AM1 +R2 -J +Q9 \
    +WT"$(nproc)" -D -V -GA >"$out/povray.log" 2>&1
}
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ours_times=() theirs_times=()
ours >/dev/null && theirs  # warm-up: caches, and both must work
for _ in $(seq "$runs"); do
  ours_times+=("$(seconds ours)")
  theirs_times+=("$(seconds theirs)")
done
a=$(printf '%s\n' "${ours_times[@]}" | median)
b=$(printf '%s\n' "${theirs_times[@]}" | median)
printf 'demo scene, %s turns: ours %.3f s, POV-Ray %.3f s (medians); ours / POV-Ray = %.3f\n' \
  "$runs" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')"
