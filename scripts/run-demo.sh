#!/usr/bin/env bash
# Installs what is missing, builds what the demo needs (the core, the plug-ins and PyNyra: the
# target "demo"), and renders the demo scene (examples/demo_scene.py) through PyNyra, with its
# progress on the terminal. The images go to demo-output/ (or the folder given).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --target demo
build=${NYRA_BUILD_DIR:-$root/build}
out=${1:-$root/demo-output}
# Qt wants a private runtime folder; a session without one (a container, a login without a user
# session manager) gets one for the render, removed after it.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/nyra-runtime.XXXXXX")
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
# Debian's interpreter, for which the module is built; no window is opened.
PYTHONPATH="$build/bin" NYRA_PLUGIN_DIR="$build/plugins" QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
  /usr/bin/python3 "$root/examples/demo_scene.py" --out "$out"
