#!/usr/bin/env bash
# Builds the studio and starts it; arguments are passed on (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec ./build/zorvane "$@"
