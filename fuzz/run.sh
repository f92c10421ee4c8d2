#!/usr/bin/env bash
# Builds one fuzz target with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and fuzzes it for the given number of seconds
# (default 60), starting from the malformed corpus and the examples of its
# format. Targets: translation (whole runs on UAI input, fuzz/FuzzTranslation.cpp),
# bif and net (the readers of those formats and named evidence, fuzz/FuzzBif.cpp
# and fuzz/FuzzNet.cpp), xmlbif, xdsl and dsl (one reader of a format held in
# memory, fuzz/FuzzNamedReader.cpp). Crashing inputs land in fuzz/findings/;
# the corpus grows in fuzz/corpus/TARGET/ (not kept). With several jobs,
# libFuzzer writes one log per job (fuzz-N.log).
#   fuzz/run.sh [target] [seconds] [jobs]
set -euo pipefail
cd "$(dirname "$0")/.."
target="${1:-translation}"
seconds="${2:-60}"
jobs="${3:-1}"
defines=()
case "$target" in
  translation) source=fuzz/FuzzTranslation.cpp seeds=(tests/malformed/*.uai examples/*.uai) ;;
  bif) source=fuzz/FuzzBif.cpp seeds=(tests/malformed/*.bif examples/*.bif) ;;
  net) source=fuzz/FuzzNet.cpp seeds=(tests/malformed/*.net) ;;
  xmlbif) source=fuzz/FuzzNamedReader.cpp defines=(-DZORBIN_FUZZ_READER=readXmlBif) seeds=(tests/malformed/*.xmlbif) ;;
  xdsl) source=fuzz/FuzzNamedReader.cpp defines=(-DZORBIN_FUZZ_READER=readXdsl) seeds=(tests/malformed/*.xdsl) ;;
  dsl) source=fuzz/FuzzNamedReader.cpp defines=(-DZORBIN_FUZZ_READER=readDsl) seeds=(tests/malformed/*.dsl) ;;
  *) echo "fuzz/run.sh: unknown target '$target' (translation, bif, net, xmlbif, xdsl or dsl)" >&2; exit 2 ;;
esac
corpus="fuzz/corpus/$target"
mkdir -p build-fuzz "$corpus" fuzz/findings
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -DZORBIN_VERSION='"fuzz"' -Isrc "${defines[@]}" \
  "$source" $(find src -name "*.cpp" ! -name Main.cpp) -lz -lexpat -o "build-fuzz/fuzz-$target"
if [ "$target" = translation ]; then
  # Seeds: each file prefixed with an options byte.
  for seed in "${seeds[@]}"; do
    for options in 0 7 29; do
      printf "\\x$(printf %02x "$options")" | cat - "$seed" > "$corpus/$(basename "$seed").$options"
    done
  done
else
  for seed in "${seeds[@]}"; do
    [ -f "$seed" ] && cp "$seed" "$corpus/"
  done
fi
parallel=()
[ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
"build-fuzz/fuzz-$target" "$corpus" -max_total_time="$seconds" "${parallel[@]}" \
  -timeout=10 -rss_limit_mb=2048 -max_len=4096 -close_fd_mask=3 -artifact_prefix="fuzz/findings/$target-" \
  -print_final_stats=1
