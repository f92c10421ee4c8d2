#!/usr/bin/env bash
# Installs what is missing and builds the release binary at build/zorbin and
# the Python module beside it in build/python (not the test suite:
# scripts/test.sh builds that). The module is made importable by Debian's
# /usr/bin/python3 from anywhere through a zorbin.pth file in the user's site
# directory naming build/python, as an editable install does; remove that
# file to undo it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target zorbin zorbin_python
site="$(/usr/bin/python3 -m site --user-site)"
mkdir -p "$site"
echo "$PWD/build/python" >"$site/zorbin.pth"
