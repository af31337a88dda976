#!/usr/bin/env bash
# Configures and builds into build/ (Release): everything (the studio, its tests and benchmarks), or only
# the targets named as arguments, e.g. `scripts/build.sh zorvane`, which also installs fewer packages.
# ZORVANE_WERROR=ON or OFF in the environment sets whether warnings in our code are errors (the test command
# sets ON); without it an existing build/ keeps its setting (a new one starts OFF), so starting the studio
# after the tests does not recompile it.
set -euo pipefail
cd "$(dirname "$0")/.."
if (($#)); then bash scripts/deps.sh studio; else bash scripts/deps.sh; fi
werror=()
if [[ -n "${ZORVANE_WERROR:-}" ]]; then werror=(-DZORVANE_WERROR="$ZORVANE_WERROR"); fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${werror[@]}" >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build -j"$(nproc)" "${targets[@]}"
