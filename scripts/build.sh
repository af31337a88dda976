#!/usr/bin/env bash
# Configures and builds into build/ (Release): everything (the studio, its tests and benchmarks), or only
# the targets named as arguments, e.g. `scripts/build.sh zorvane`, which also installs fewer packages.
# ZORVANE_WERROR=ON in the environment makes warnings in our code errors (the test command sets it); it is
# passed on every configure, so an existing build/ follows it either way.
set -euo pipefail
cd "$(dirname "$0")/.."
if (($#)); then bash scripts/deps.sh studio; else bash scripts/deps.sh; fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZORVANE_WERROR="${ZORVANE_WERROR:-OFF}" >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build -j"$(nproc)" "${targets[@]}"
