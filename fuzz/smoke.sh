#!/usr/bin/env bash
# One short fuzz run for CTest: `smoke.sh <binary> <seed dir> <scratch dir> <libFuzzer flags...>`.
# New inputs go to the emptied scratch directory, so the committed seeds are never written to.
set -euo pipefail
binary=$1 seeds=$2 scratch=$3
shift 3
rm -rf "$scratch"
mkdir -p "$scratch/artifacts"
exec "$binary" "$@" -artifact_prefix="$scratch/artifacts/" "$scratch" "$seeds"
