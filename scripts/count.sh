#!/usr/bin/env bash
# Counts a weighted CNF in the model counting competition's format (zorbin's `-format mcc`) with the
# exact counter SharpSAT-TD and prints the count.
#   scripts/count.sh [--timeout SECONDS] FILE.mcc    the weighted model count, e.g. 0.6471 (0 when the
#                                                    CNF is unsatisfiable)
#   scripts/count.sh --build                         only builds the counter and the circuit compiler
#                                                    (zorbin's -query engines), and prints their folder
# Both are built from the sources in ../shared/counters, the folder `shared` that comes beside the
# repository (ZORBIN_SHARED=DIR names another folder holding counters/), into build/counter, once;
# later runs reuse them. Counting a file builds the counter alone when it is missing.
# A count that takes over 5 s (ZORBIN_PROGRESS_DELAY_MS) is said to be awaited on standard error.
# Exit status: 0 a count; 1 no counter, or one that gave no count, or a file that cannot be read; 2 a
# bad command line; 4 a file without the weights (not -format mcc); 6 --timeout ran out.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
shared=${ZORBIN_SHARED:-$(dirname "$repo")/shared}
usage="usage: scripts/count.sh [--timeout SECONDS] FILE.mcc | --build"
limit=0 # seconds; 0: none
if (($# == 3)) && [[ $1 == --timeout ]]; then
  limit=$2
  shift 2
  if ! [[ $limit =~ ^[0-9]*\.?[0-9]+$ ]] || [[ $limit =~ ^0*\.?0*$ ]]; then
    echo "count.sh: --timeout needs a number of seconds above 0, not '$limit'" >&2
    echo "$usage" >&2
    exit 2
  fi
fi
if (($# != 1)) || [[ $1 == --timeout ]]; then
  echo "$usage" >&2
  exit 2
fi
if [[ $1 != --build && ! (-f $1 && -r $1) ]]; then
  echo "count.sh: $1: no such readable file" >&2
  exit 1
fi
# A CNF without its weights counts models, not the network's probability: refused before anything is built.
if [[ $1 != --build ]] && ! awk '/^c t wmc([ \t]|$)/ { found = 1; exit } /^p / { exit } END { exit !found }' "$1"; then
  echo "count.sh: $1 is not a weighted CNF in the single-file format (no 'c t wmc' line before its 'p' line):" \
    "its count would leave its weights out. Translate the network with zorbin -format mcc, or have zorbin" \
    "answer itself with -query pr" >&2
  exit 4
fi

counter=$repo/build/counter
log=$repo/build/counter-build.log
# Builds WHAT, which takes about SECONDS, by running COMMAND...: says so first, and fails with the log.
build() {
  local what=$1 seconds=$2
  shift 2
  if [[ ! -d $shared/counters ]]; then
    echo "count.sh: no $what to build: $shared/counters is absent. It holds the counters' sources, in the" \
      "folder 'shared' that comes beside the repository; ZORBIN_SHARED=DIR names another folder holding counters/" >&2
    exit 1
  fi
  mkdir -p "$counter"
  echo "count.sh: building the $what into build/counter, once (about $seconds s on two cores; log: $log)" >&2
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "count.sh: building the $what failed (log: $log)" >&2
    exit 1
  fi
}
# The counter alone, from its sources (the circuit compiler beside it is not needed to count).
build_counter() {
  "$repo/scripts/install-deps.sh" libgmp-dev libmpfr-dev
  local tree status=0
  tree=$(mktemp -d)
  { cmake -S "$shared/counters/sharpsat-td" -B "$tree" -DCMAKE_BUILD_TYPE=Release &&
    cmake --build "$tree" -j"$(nproc)" &&
    cp "$tree/sharpSAT" "$tree/flow_cutter_pace17" "$counter/"; } || status=$?
  rm -rf "$tree"
  return $status
}
if [[ $1 == --build ]]; then
  if [[ ! -x $counter/sharpSAT || ! -x $counter/sharpSAT-ddnnf || ! -x $counter/flow_cutter_pace17 ]]; then
    build "counter and the circuit compiler" 70 "$shared/counters/build.sh" "$counter"
  fi
  echo "$counter"
  exit 0
fi
if [[ ! -x $counter/sharpSAT || ! -x $counter/flow_cutter_pace17 ]]; then
  build counter 30 build_counter
fi

cnf=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
scratch=$(mktemp -d)
counting=
# The counter goes with the script, however it ends: timeout passes the signal on to the counter's
# process group, its tree decomposer included.
trap '[[ -n $counting ]] && kill "$counting" 2>/dev/null; rm -rf "$scratch"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# The counter starts its tree decomposer ./flow_cutter_pace17 from the working directory.
(cd "$counter" && exec timeout --kill-after=5 "$limit" ./sharpSAT -WE -decot 1 -decow 100 -cs 3500 \
  -tmpdir "$scratch" "$cnf") >"$scratch/output" 2>&1 &
counting=$!
notice_us=$((${ZORBIN_PROGRESS_DELAY_MS:-5000} * 1000))
started_us=${EPOCHREALTIME/./}
while kill -0 "$counting" 2>/dev/null; do
  if ((notice_us >= 0 && ${EPOCHREALTIME/./} - started_us >= notice_us)); then
    bound="no time limit: --timeout SECONDS sets one"
    [[ $limit != 0 ]] && bound="--timeout $limit"
    echo "count.sh: waiting for SharpSAT-TD to count $1 ($bound)" >&2
    notice_us=-1
  fi
  sleep 0.1
done
status=0
wait "$counting" || status=$?
counting=
if ((status == 124 || status == 137)) && [[ $limit != 0 ]]; then
  echo "count.sh: the counter gave no count for $1 within --timeout $limit" >&2
  exit 6
fi
if grep -q '^s UNSATISFIABLE' "$scratch/output"; then
  echo 0
  exit 0
fi
count=$(sed -n 's/^c s exact .* \([^ ]*\)$/\1/p' "$scratch/output" | tail -1)
if ((status != 0)) || [[ -z $count ]]; then
  cat "$scratch/output" >&2
  if grep -q 'std::invalid_argument' "$scratch/output"; then
    echo "count.sh: the counter aborted while reading its tree decomposition, a known fault of the counter" \
      "(not of the CNF) that a loaded machine makes likelier: try again" >&2
  fi
  echo "count.sh: the counter gave no count for $1 (status $status)" >&2
  exit 1
fi
echo "$count"
