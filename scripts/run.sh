#!/usr/bin/env bash
# Builds the studio alone (not the tests and benchmarks, which scripts/test.sh builds) and starts it;
# arguments are passed on (try --help). A new build/ treats warnings as warnings: a newer compiler's new
# warning must not keep anyone from starting the studio.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh zorvane
exec ./build/zorvane "$@"
