#!/usr/bin/env bash
# Installs what is missing and builds the release binary at build/zorbin (only
# the binary: scripts/test.sh builds the test suite).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target zorbin
