#!/usr/bin/env bash
# Installs the Debian packages the project needs (skips what is present):
#   deps.sh          everything: the studio, its tests, benchmarks, fuzzing and packaging checks
#   deps.sh studio   only what configuring and building the studio needs (scripts/run.sh), so a first
#                    start does not wait for clang, Xvfb and the validators
set -euo pipefail

# Configuring needs the test and benchmark libraries too: the default build includes them.
STUDIO=(
  g++ cmake make pkg-config
  libimgui-dev libglfw3-dev libgl-dev libpng-dev libfmt-dev zlib1g-dev nlohmann-json3-dev
  fonts-dejavu-core libgl1-mesa-dri libglx-mesa0
  libtbb-dev libeigen3-dev
  libcairo2-dev ffmpeg librsvg2-bin poppler-utils
  libgtest-dev libgmock-dev libbenchmark-dev libmuparser-dev
  libboost-math-dev
)
REST=(
  xvfb xauth x11-xserver-utils
  clang-14 libclang-rt-14-dev
  desktop-file-utils appstream man-db shared-mime-info libxml2-utils dpkg-dev file
  locales
)

PACKAGES=("${STUDIO[@]}")
[[ ${1:-} == studio ]] || PACKAGES+=("${REST[@]}")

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

# The locale test runs the file formats under a comma-decimal locale (skipped where it is missing).
if [[ ${1:-} != studio ]] && ! locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8'; then
  echo "generating the de_DE.UTF-8 locale"
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
