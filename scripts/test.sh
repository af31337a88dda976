#!/usr/bin/env bash
# Builds everything and runs every test (unit, headless studio, and the real window under Xvfb), the
# same tests under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan), plus short runs of the
# fuzz targets (fuzz/) when clang++-14 is installed (scripts/deps.sh installs it). Every tree is built with
# warnings in our code as errors (-DZORVANE_WERROR=ON, given on each configure so existing trees follow).
set -euo pipefail
cd "$(dirname "$0")/.."
ZORVANE_WERROR=ON bash scripts/build.sh

# The fuzz build is a separate clang configuration; any failure in it fails the test command, after
# the main suite has run.
fuzz_status=0
if command -v clang++-14 >/dev/null 2>&1; then
  echo "== fuzz smoke runs (build-fuzz)"
  # Chained with && rather than set -e, which a tested command list ignores.
  cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 -DZORVANE_FUZZ=ON \
    -DZORVANE_TESTS=OFF -DZORVANE_BENCH=OFF -DZORVANE_WERROR=ON >/dev/null &&
    cmake --build build-fuzz --target fuzz_all -j"$(nproc)" &&
    ctest --test-dir build-fuzz --output-on-failure --no-tests=error || fuzz_status=$?
else
  echo "== fuzz smoke runs skipped: clang++-14 is not installed"
fi

(cd build && ctest --output-on-failure -j"$(nproc)")

# The same tests again under AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer, in their
# own tree; any report fails the run. The real-window test stays in the main tree: the headless tests
# drive the same frames, and Mesa's software GL is not ours to sanitize. The soak runs fewer frames here.
echo "== sanitizer run (build-asan)"
asan_status=0
cmake -S . -B build-asan -DZORVANE_SANITIZE=ON -DZORVANE_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZORVANE_WERROR=ON >/dev/null &&
  cmake --build build-asan -j"$(nproc)" &&
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ZORVANE_SOAK_FRAMES=400 ctest --test-dir build-asan --output-on-failure -j"$(nproc)" -E e2e ||
  asan_status=$?
if ((asan_status != 0)); then
  echo "sanitizer build or run failed (status $asan_status): see build-asan/Testing/Temporary/LastTest.log" >&2
fi
if ((fuzz_status != 0)); then
  echo "fuzz build or smoke runs failed (status $fuzz_status)" >&2
fi
exit $((asan_status != 0 || fuzz_status != 0))
