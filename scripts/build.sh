#!/usr/bin/env bash
# Configures and builds into build/ (Release): everything (the studio, its tests and benchmarks), or only
# the targets named as arguments, e.g. `scripts/build.sh zorvane`, which also installs fewer packages.
set -euo pipefail
cd "$(dirname "$0")/.."
if (($#)); then bash scripts/deps.sh studio; else bash scripts/deps.sh; fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build -j"$(nproc)" "${targets[@]}"
