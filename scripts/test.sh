#!/usr/bin/env bash
# Builds everything and runs every test (unit, headless studio, and the real window under Xvfb), plus
# short runs of the fuzz targets (fuzz/) when clang++-14 is installed (scripts/deps.sh installs it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

# The fuzz build is a separate clang configuration; any failure in it fails the test command, after
# the main suite has run.
fuzz_status=0
if command -v clang++-14 >/dev/null 2>&1; then
  echo "== fuzz smoke runs (build-fuzz)"
  # Chained with && rather than set -e, which a tested command list ignores.
  cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 -DZORVANE_FUZZ=ON \
    -DZORVANE_TESTS=OFF -DZORVANE_BENCH=OFF >/dev/null &&
    cmake --build build-fuzz --target fuzz_all -j"$(nproc)" &&
    ctest --test-dir build-fuzz --output-on-failure --no-tests=error || fuzz_status=$?
else
  echo "== fuzz smoke runs skipped: clang++-14 is not installed"
fi

cd build
ctest --output-on-failure -j"$(nproc)"
if ((fuzz_status != 0)); then
  echo "fuzz build or smoke runs failed (status $fuzz_status)" >&2
  exit 1
fi
