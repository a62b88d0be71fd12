#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Does nothing when they are all present. Run as root on Debian 12.
#   --bench  also the outside renderers the benchmark scripts compare with (not needed to build or test)
set -euo pipefail

packages=(
  ninja-build cmake g++ pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-dev pybind11-dev ruby-dev
  qt6-base-dev
  zlib1g-dev libpng-dev libjpeg-dev libtiff-dev libopenexr-dev libimath-dev uuid-dev
  libopenimageio-dev clang libclang-rt-14-dev imagemagick
  xvfb xauth
  # Tests that bind fixed ports run in a network namespace of their own.
  iproute2 util-linux
  # The frame buffer's save test opens the written images in an outside reader.
  python3-openimageio python3-numpy
  # Memcheck: the option-file test checks that saved files hold no unset byte.
  valgrind
  # Embree 3: the core's ray server traces on it.
  libembree-dev
  libasio-dev
  # A locale with a decimal comma: the number readers are tested under it.
  locales
)

if [ "${1:-}" = "--bench" ]; then
  # POV-Ray 3.7: bench/bench_povray.sh renders the demo scene with it too.
  packages+=(povray)
  # Blender's Cycles: bench/gi_peer_compare.py renders the GI box and the demo scene with it too.
  packages+=(blender)
  # The sampling profiler the renders' speed is studied with.
  packages+=(linux-perf)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# The decimal-comma locale the tests set, generated once.
comma_locale() {
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "install-deps: run as root to generate the de_DE.UTF-8 locale" >&2
      exit 1
    fi
    sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
    locale-gen >/dev/null
  fi
}

if [ ${#missing[@]} -eq 0 ]; then
  comma_locale
  exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: run as root to install the missing packages" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
comma_locale
