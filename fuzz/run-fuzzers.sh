#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (into build-fuzz/) and runs each for a bounded time.
# Usage: fuzz/run-fuzzers.sh [seconds per target, default 60] [targets...]
# With NYRA_FUZZ_PARALLEL=1 the targets run at once, one core each. With seconds 0 each target only
# runs over its seeds and the corpus it has kept (the smoke run of .ci/run).
# Crashes are written to build-fuzz/crashes/<target>/; each one found becomes a test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NYRA_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(png jpeg tiff exr bmp tga hdr sgi pic psd nrimg nrmesh archive kavmat kavopt drscene slave ies ptex nrsh scenexml)

CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# On failure the log's end (where the error is) and the disk's free space, so a cut record still shows why.
cmake --build "$build" --parallel "${NYRA_JOBS:-$(nproc)}" >"$build/build.log" 2>&1 || {
  tail -n 80 "$build/build.log"
  df -h "$build"
  exit 1
}

seeds=$(mktemp -d)
"$root/fuzz/make-seeds.sh" "$seeds"
"$build/exr_seeds" "$seeds/exr"
mkdir -p "$seeds/nrmesh" && "$build/nrmesh_seeds" "$seeds/nrmesh"
"$build/scene_seeds" "$seeds"
mkdir -p "$seeds/ptex" && "$build/ptex_seeds" "$seeds/ptex"
mkdir -p "$seeds/nrsh" && "$build/nrsh_seeds" "$seeds/nrsh"
"$build/scenexml_seeds" "$seeds"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch" "$seeds"' EXIT
# One target: its log, its kept corpus and its crashes under build-fuzz/.
run_target() {
  local t=$1 corpus="$build/corpus/$1" crashes="$build/crashes/$1" limit=()
  mkdir -p "$corpus" "$crashes"
  if [ "$seconds" -gt 0 ]; then limit=(-max_total_time="$seconds"); else limit=(-runs=0); fi
  if ! FUZZ_SCRATCH_DIR="$scratch" "$build/fuzz_$t" "$corpus" "$seeds/$t" "${limit[@]}" -max_len=65536 \
      -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=2 -close_fd_mask=3 -artifact_prefix="$crashes/" \
      >"$build/fuzz_$t.log" 2>&1; then
    echo "fuzz_$t found a problem: see $build/fuzz_$t.log and $crashes/"
    return 1
  fi
  echo "fuzz_$t: clean ($(grep -E "^Done [0-9]+ runs" "$build/fuzz_$t.log" | tail -1))"
}
status=0
if [ "${NYRA_FUZZ_PARALLEL:-0}" = 1 ]; then
  pids=()
  for t in "${targets[@]}"; do run_target "$t" & pids+=($!); done
  for p in "${pids[@]}"; do wait "$p" || status=1; done
else
  for t in "${targets[@]}"; do run_target "$t" || status=1; done
fi
exit $status
