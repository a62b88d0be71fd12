#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build=${NYRA_BUILD_DIR:-$root/build}
"$build/bin/nyra_demo"
