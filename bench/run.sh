#!/usr/bin/env bash
# Builds the release binary, generates the workloads and prints one table of figures.
#   bench/run.sh            workloads and outputs go to bench/work/ (git-ignored)
#   BENCH_WORK=DIR bench/run.sh   elsewhere, e.g. on another disk
#   BENCH_BEST_OF=3 bench/run.sh  runs each row three times and shows the fastest
# Every row has a time limit and the whole run a budget (BENCH_BUDGET seconds, 570 by default,
# build included), so a slow row prints "timeout" instead of holding the rest up.
#   bench/run.sh --formats   instead: W1 and the shared Pigs network read in every format that names
# its variables, against their UAI text (bench/named.py).
#   bench/run.sh --counts [bench/counts.py options]   instead: translates the shared networks with
# their evidence and counts every CNF with an exact counter (see bench/README.md).
#   bench/run.sh --pr [bench/pr.py options]   instead: answers the UAI 2014 probability-of-evidence
# instances with zorbin and the counter, 20 s each, and tells how many it answers rightly; exits 1 on a
# wrong answer; with -query pr as one more option set, zorbin answering by itself.
#   bench/run.sh --mar [bench/mar.py options]   instead: answers the UAI 2014 instances that have posterior
# marginals with -query mar, 20 s each, and tells how many it answers rightly; exits 1 on a wrong answer.
# Both also draw a cactus plot of the correct answers' times, bench/work/pr/cactus-pr.svg or
# bench/work/mar/cactus-mar.svg (--plot FILE elsewhere), when matplotlib is there.
#   bench/run.sh --mpe [bench/mpe.py options]   instead: explains the UAI 2014 MPE instances with -query mpe, 20 s
# each, and sets each explanation's value against the reference's; exits 1 on one below it (--toulbar2:
# toulbar2 alone beside it). --mmap: the same for the marginal MAP instances with -query map:.
#   bench/run.sh --agree [bench/agree.py options]   instead: answers the UAI 2014 probability-of-evidence
# instances with the circuit and the counter forced, and checks that their answers agree.
#   bench/run.sh --kernel [VARIABLES]   instead: times elimination's kernel on tables of 2^26 entries
# (2^VARIABLES) beside the memory bandwidth of the same machine (bench/kernel.cpp).
#   bench/run.sh --batch [bench/batch.py options]   instead: answers 10,000 evidence sets drawn from each of a few
# shared networks with one -evid-rows run, against one process per set and the memory bandwidth's bound.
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

# The benchmarks that count what zorbin writes need ../shared beside the repository (ZORBIN_SHARED=DIR
# names another) and the counter that scripts/count.sh builds there.
shared=${ZORBIN_SHARED:-$(dirname "$PWD")/shared}
build_counter() {
  for folder in "$@"; do
    if [[ ! -d $folder ]]; then
      echo "$folder is absent: the counting benchmark is skipped" >&2
      exit 0
    fi
  done
  echo "building the counter (log: build/counter-build.log)" >&2
  counter=$(ZORBIN_SHARED=$shared scripts/count.sh --build)
}

if [[ ${1:-} == --counts ]]; then
  shift
  networks=$shared/networks
  build_counter "$networks" "$shared/counters"
  echo "translating and counting" >&2
  # COUNTS_BUDGET seconds for the whole of it, builds included (19 minutes by default).
  python3 bench/counts.py --zorbin build/zorbin --counter "$counter" --networks "$networks" \
    --work "$work/counts" --budget $((${COUNTS_BUDGET:-1140} - ($(date +%s) - start))) "$@"
  echo
  echo "bench/run.sh --counts took $(($(date +%s) - start)) s"
  exit 0
fi

# The UAI 2014 instances answered by bench/TASK.py (pr or mar), one at a time; exits as it does.
answer_uai2014() {
  local task=$1 what=$2
  shift 2
  local instances=$shared/networks/uai2014-pr status=0
  build_counter "$instances" "$shared/counters"
  # Only the cactus plot needs it, and pr.py and mar.py say when they go without.
  if [[ $task != agree ]] && ! scripts/install-deps.sh python3-matplotlib >>"$work/build.log" 2>&1; then
    echo "python3-matplotlib could not be installed (log: $work/build.log)" >&2
  fi
  echo "$what the UAI 2014 instances, one at a time" >&2
  python3 "bench/$task.py" --zorbin build/zorbin --counter "$counter" --instances "$instances" --work "$work/$task" \
    "$@" || status=$?
  echo
  echo "bench/run.sh --$task took $(($(date +%s) - start)) s"
  exit $status
}

if [[ ${1:-} == --pr ]]; then
  shift
  answer_uai2014 pr "translating and counting" "$@"
fi

if [[ ${1:-} == --mar ]]; then
  shift
  answer_uai2014 mar "answering with marginals" "$@"
fi

if [[ ${1:-} == --mpe || ${1:-} == --mmap ]]; then
  task=${1#--}
  shift
  if [[ ! -d $shared/networks/uai2014-mpe ]]; then
    echo "$shared/networks/uai2014-mpe is absent: the $task benchmark is skipped" >&2
    exit 0
  fi
  echo "answering the UAI 2014 $task instances, one at a time" >&2
  status=0
  python3 bench/mpe.py --zorbin build/zorbin --instances "$shared/networks/uai2014-mpe" \
    $([[ $task == mmap ]] && echo --mmap) "$@" || status=$?
  echo
  echo "bench/run.sh --$task took $(($(date +%s) - start)) s"
  exit $status
fi

if [[ ${1:-} == --agree ]]; then
  shift
  answer_uai2014 agree "answering with two engines" "$@"
fi

# bench/kernel.cpp, linked to the release build's core: elimination's kernel and the memory bandwidth.
build_kernel() {
  g++ -O3 -DNDEBUG -std=c++17 -Isrc -o "$work/kernel" bench/kernel.cpp build/libzorbin_core.a -lz
}

if [[ ${1:-} == --kernel ]]; then
  shift
  build_kernel
  "$work/kernel" "$@"
  exit 0
fi

if [[ ${1:-} == --batch ]]; then
  shift
  if [[ ! -d $shared/networks ]]; then
    echo "$shared/networks is absent: the batch benchmark is skipped" >&2
    exit 0
  fi
  build_kernel
  echo "drawing evidence rows and answering them" >&2
  status=0
  # BATCH_BUDGET seconds for the whole of it, build included (14 minutes by default).
  python3 bench/batch.py --zorbin build/zorbin --kernel "$work/kernel" --networks "$shared/networks" \
    --work "$work/batch" --budget $((${BATCH_BUDGET:-840} - ($(date +%s) - start))) "$@" || status=$?
  echo
  echo "bench/run.sh --batch took $(($(date +%s) - start)) s"
  exit $status
fi

echo "generating workloads" >&2
g++ -O2 -std=c++17 -o "$work/generate" bench/generate.cpp
"$work/generate" "$work"

if [[ ${1:-} == --formats ]]; then
  g++ -O2 -std=c++17 -Itests/oracle -o "$work/convert" bench/convert.cpp tests/oracle/writers.cpp \
    tests/oracle/generator.cpp
  echo "writing W1 in each format and running" >&2
  python3 bench/named.py --zorbin build/zorbin --convert "$work/convert" --work "$work" \
    --shared "$shared/networks" --deadline $((start + budget)) --best-of "${BENCH_BEST_OF:-1}"
  echo
  echo "bench/run.sh --formats took $(($(date +%s) - start)) s"
  exit 0
fi

echo "running" >&2
python3 bench/bench.py --zorbin build/zorbin --work "$work" --deadline $((start + budget)) \
  --best-of "${BENCH_BEST_OF:-1}" --networks "$shared/networks"
echo
echo "bench/run.sh took $(($(date +%s) - start)) s"
