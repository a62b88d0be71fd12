#!/usr/bin/env bash
# Installs what is missing, builds everything (the demo's part, the tests, benchmarks and the rest),
# and runs every test. Prints how long building and testing took.
# NYRA_SANITIZE=address,undefined (or thread) builds into build-sanitize/ with those sanitizers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

args=()
timeout=600
if [ -n "${NYRA_SANITIZE:-}" ]; then
  export NYRA_BUILD_DIR=${NYRA_BUILD_DIR:-$root/build-sanitize}
  args+=("-DNYRA_SANITIZE=$NYRA_SANITIZE" "-DNYRA_BUILD_BENCH=OFF")
  timeout=1200  # the sanitized renders run a few times slower
fi
build=${NYRA_BUILD_DIR:-$root/build}

start=$(date +%s)
"$root/scripts/build.sh" "${args[@]}"
built=$(date +%s)
status=0
ctest --test-dir "$build" --output-on-failure --parallel "${NYRA_JOBS:-$(nproc)}" --timeout "$timeout" || status=$?
done_=$(date +%s)
echo "build took $((built - start)) s, tests took $((done_ - built)) s"
exit $status
