#!/usr/bin/env bash
# Builds the fuzz targets and fuzzes each for a while: `fuzz/run.sh <seconds> [target...]`.
#
# The targets, their longest input and their dictionary are the ones fuzz/CMakeLists.txt declares (it
# writes them to <build>/fuzz/targets.txt); all of them run by default. Each runs on a fresh copy of its
# committed corpus under <runs>/<target>/ (FUZZ_RESUME=1 keeps the corpus the last run grew there),
# niced, at most FUZZ_PARALLEL (default 1) at a time. Crashes, leaks and timeouts land in
# <runs>/<target>/artifacts/; the summary gives executions, coverage and findings per target, and the
# exit status is 1 when any target found something or did not run.
#
# FUZZ_BUILD is the clang build folder (default build-fuzz, configured on first use) and FUZZ_RUNS the
# folder of the runs (default <build>/runs).
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# < 1)) || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: fuzz/run.sh <seconds> [target...]" >&2
  exit 2
fi
seconds=$1
shift
parallel=${FUZZ_PARALLEL:-1}
build=${FUZZ_BUILD:-build-fuzz}
runs=${FUZZ_RUNS:-$build/runs}

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 -DZORVANE_FUZZ=ON \
    -DZORVANE_TESTS=OFF -DZORVANE_BENCH=OFF >/dev/null
fi

declare -A max_len dict
known=()
while read -r name length dictionary; do
  [[ -n $name ]] || continue
  known+=("$name")
  max_len[$name]=$length
  dict[$name]=${dictionary:-}
done <"$build/fuzz/targets.txt"

targets=("$@")
((${#targets[@]})) || targets=("${known[@]}")
for target in "${targets[@]}"; do
  [[ -n ${max_len[$target]:-} ]] || { echo "unknown target: $target (known: ${known[*]})" >&2; exit 2; }
done
nice -n 5 cmake --build "$build" --target "${targets[@]}" -j2

fuzz_one() {
  local target=$1 work=$runs/$1
  local corpus=fuzz/corpus/${target#fuzz_}
  if [[ ${FUZZ_RESUME:-0} == 1 && -d $work/corpus ]]; then
    rm -rf "$work/artifacts" "$work/log.txt" # keep the grown corpus of the last run
  else
    rm -rf "$work"
  fi
  mkdir -p "$work/corpus" "$work/artifacts"
  cp "$corpus"/* "$work/corpus/"
  local args=(-max_total_time="$seconds" -max_len="${max_len[$target]}" -timeout=10 -rss_limit_mb=2048
    -print_final_stats=1 -artifact_prefix="$work/artifacts/")
  [[ -n ${dict[$target]} ]] && args+=(-dict="fuzz/dict/${dict[$target]}")
  nice -n 19 "$build/fuzz/$target" "${args[@]}" "$work/corpus" >"$work/log.txt" 2>&1 || true
}

running=0
for target in "${targets[@]}"; do
  echo "fuzzing $target for ${seconds}s (log: $runs/$target/log.txt)"
  fuzz_one "$target" &
  running=$((running + 1))
  if ((running >= parallel)); then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

status=0
printf '\n%-16s %12s %8s %8s %8s %s\n' target executions exec/s cov ft findings
for target in "${targets[@]}"; do
  work=$runs/$target
  log=$work/log.txt
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  findings=$(find "$work/artifacts" -type f | wc -l)
  printf '%-16s %12s %8s %8s %8s %s\n' "$target" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$findings"
  if ((findings > 0)); then
    status=1
    find "$work/artifacts" -type f -printf '    %p\n'
  fi
  # A target that never got to fuzzing (it did not start, or stopped on its seeds) counts as a failure.
  if [[ -z $execs ]]; then
    status=1
    echo "    $target did not run: see $log"
  fi
done
exit $status
