#!/usr/bin/env bash
# Builds the studio alone (not the tests and benchmarks, which scripts/test.sh builds) and starts it;
# arguments are passed on (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh zorvane
exec ./build/zorvane "$@"
