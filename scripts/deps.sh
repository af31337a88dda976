#!/usr/bin/env bash
# Installs the Debian packages the studio, its tests and its benchmarks need (skips what is present).
set -euo pipefail

PACKAGES=(
  g++ cmake make pkg-config
  libimgui-dev libglfw3-dev libgl-dev libpng-dev libfmt-dev zlib1g-dev
  fonts-dejavu-core
  libcairo2-dev ffmpeg librsvg2-bin poppler-utils
  libgtest-dev libgmock-dev libbenchmark-dev libmuparser-dev
  xvfb xauth libgl1-mesa-dri libglx-mesa0
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
