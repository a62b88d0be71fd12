#!/usr/bin/env bash
# Builds the image readers' libFuzzer targets with clang (into build-fuzz/) and runs each for a
# bounded time. Usage: fuzz/run-fuzzers.sh [seconds per target, default 60] [targets...]
# Crashes are written to build-fuzz/crashes/<target>/; each one found becomes a test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NYRA_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(png jpeg tiff exr bmp tga hdr sgi pic psd nrimg nrmesh)

CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "${NYRA_JOBS:-$(nproc)}" >/dev/null

seeds=$(mktemp -d)
"$root/fuzz/make-seeds.sh" "$seeds"
"$build/exr_seeds" "$seeds/exr"
mkdir -p "$seeds/nrmesh" && "$build/nrmesh_seeds" "$seeds/nrmesh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch" "$seeds"' EXIT
status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  crashes="$build/crashes/$t"
  mkdir -p "$corpus" "$crashes"
  echo "fuzz_$t: ${seconds}s"
 if ! FUZZ_SCRATCH_DIR="$scratch" "$build/fuzz_$t" "$corpus" "$seeds/$t" -max_total_time="$seconds" -max_len=65536 \
      -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=20 -artifact_prefix="$crashes/" \
      >"$build/fuzz_$t.log" 2>&1; then
    echo "fuzz_$t found a problem: see $build/fuzz_$t.log and $crashes/"
    status=1
  fi
  grep -E "^#[0-9]+.*DONE|stat::number_of_executed_units" "$build/fuzz_$t.log" | tail -1 || true
done
exit $status
