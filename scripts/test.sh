#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a release build, then a build
# under AddressSanitizer and UndefinedBehaviorSanitizer (there the slow oracle
# suites give way to a sample of the random networks, and the suite that
# counts with a real exact counter is left out: its time goes to the counter).
set -euo pipefail
cd "$(dirname "$0")/.."
# The exact counter that the counter suite builds needs GMP and MPFR.
scripts/install-deps.sh libgmp-dev libmpfr-dev

jobs="$(nproc)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DZORBIN_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-sanitize --output-on-failure -j"$jobs" -LE "slow|counter"
# The sanitized translator on a sample of the random networks, and of the
# Bayesian ones, pruned and eliminated ones with two contrasting option sets, the queries and the rows.
ZORBIN_ORACLE_SEEDS=25 ctest --test-dir build-sanitize --output-on-failure -j"$jobs" \
  -R 'RandomNetworks\.|RandomQueries\.|RandomBatches\.|EdgeNumbers\.|(RandomBayesianNetworks|RandomNetworksLeftOut).*/(Direct|Log_Implicit_Prime_Mcc)_Evidence(_Prune|_Eliminate([0-9]+|Auto))? '
