#!/usr/bin/env bash
# Installs what is missing, builds everything (the demo's part, the tests, benchmarks and the rest),
# and runs every test. Prints how long building and testing took.
# NYRA_SANITIZE=address,undefined builds into build-sanitize/ with those sanitizers, thread into
# build-tsan/. NYRA_TEST_LABEL=<label> builds only nyra_<label>_tests and runs the tests of the label.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

args=()
timeout=600
if [ -n "${NYRA_SANITIZE:-}" ]; then
  if [ "$NYRA_SANITIZE" = thread ]; then
    export NYRA_BUILD_DIR=${NYRA_BUILD_DIR:-$root/build-tsan}
  else
    export NYRA_BUILD_DIR=${NYRA_BUILD_DIR:-$root/build-sanitize}
  fi
  args+=("-DNYRA_SANITIZE=$NYRA_SANITIZE" "-DNYRA_BUILD_BENCH=OFF")
  timeout=1200  # the sanitized renders run a few times slower
fi
build=${NYRA_BUILD_DIR:-$root/build}

targets=()
selection=()
if [ -n "${NYRA_TEST_LABEL:-}" ]; then
  targets=(--target "nyra_${NYRA_TEST_LABEL}_tests")
  selection=(--label-regex "^${NYRA_TEST_LABEL}\$")
fi

start=$(date +%s)
"$root/scripts/build.sh" "${targets[@]}" "${args[@]}"
built=$(date +%s)
status=0
ctest --test-dir "$build" --output-on-failure --parallel "${NYRA_JOBS:-$(nproc)}" --timeout "$timeout" \
  "${selection[@]}" || status=$?
done_=$(date +%s)
echo "build took $((built - start)) s, tests took $((done_ - built)) s"
exit $status
