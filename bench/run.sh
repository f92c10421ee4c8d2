#!/usr/bin/env bash
# Builds the release binary, generates the workloads and prints one table of figures.
#   bench/run.sh            workloads and outputs go to bench/work/ (git-ignored)
#   BENCH_WORK=DIR bench/run.sh   elsewhere, e.g. on another disk
# Every row has a time limit and the whole run a budget (BENCH_BUDGET seconds, 570 by default,
# build included), so a slow row prints "timeout" instead of holding the rest up.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
budget=${BENCH_BUDGET:-570}
work=${BENCH_WORK:-bench/work}
mkdir -p "$work"

echo "building (log: $work/build.log)" >&2
if ! { scripts/install-deps.sh python3 && scripts/build.sh; } >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  exit 1
fi

echo "generating workloads" >&2
g++ -O2 -std=c++17 -o "$work/generate" bench/generate.cpp
"$work/generate" "$work"

echo "running" >&2
python3 bench/bench.py --zorbin build/zorbin --work "$work" --deadline $((start + budget))
echo
echo "bench/run.sh took $(($(date +%s) - start)) s"
