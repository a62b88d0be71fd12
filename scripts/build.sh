#!/usr/bin/env bash
# Configures and builds the project into build/ (or $NYRA_BUILD_DIR). Extra arguments go to CMake.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NYRA_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja \
  -DPython3_EXECUTABLE=/usr/bin/python3 \
  -DNYRA_WERROR=ON "$@"
cmake --build "$build" --parallel "${NYRA_JOBS:-$(nproc)}"
