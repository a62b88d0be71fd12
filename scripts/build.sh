#!/usr/bin/env bash
# Configures and builds the project into build/ (or $NYRA_BUILD_DIR): everything, or with
# `--target <name>` first only that target and what it needs. Extra arguments go to CMake.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NYRA_BUILD_DIR:-$root/build}
targets=()
if [ "${1:-}" = --target ]; then
  targets=(--target "$2")
  shift 2
fi
# A compiler cache where the machine has one.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja \
  -DPython3_EXECUTABLE=/usr/bin/python3 \
  -DNYRA_WERROR=ON "${launcher[@]}" "$@"
cmake --build "$build" --parallel "${NYRA_JOBS:-$(nproc)}" "${targets[@]}"
