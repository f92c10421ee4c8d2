#!/usr/bin/env bash
# Shows that the working tree translates exactly as a base commit does: builds both binaries and
# has bench/identical.py run them on the shared networks and on seeded random ones with every
# combination of options, comparing every output byte for byte. Exits 1 when any run differs.
#   bench/identical.sh [BASE_COMMIT]    (HEAD~1 by default)
#   bench/identical.sh "$(git merge-base HEAD main)"    a whole branch, uncommitted changes included
# Options of bench/identical.py (--random, --seed, --timeout, --jobs) may follow.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
base_name=HEAD~1
if [[ $# -gt 0 && $1 != -* ]]; then
  base_name=$1
  shift
fi
if ! base=$(git rev-parse --verify --quiet "$base_name^{commit}"); then
  echo "bench/identical.sh: '$base_name' is not a commit" >&2
  exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zorbin-identical.XXXXXX")
# The base's worktree and everything else go, whether the run succeeds, fails or is interrupted.
cleanup() {
  git worktree remove --force "$scratch/base" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "building the working tree (log: $scratch/head-build.log)" >&2
if ! { scripts/install-deps.sh python3 && scripts/build.sh; } >"$scratch/head-build.log" 2>&1; then
  cat "$scratch/head-build.log" >&2
  exit 2
fi
# A copy, so that a rebuild of build/ while the runs go on cannot change the binary under test.
cp build/zorbin "$scratch/zorbin-head"

echo "building $(git log -1 --format='%h %s' "$base") (log: $scratch/base-build.log)" >&2
if ! { git worktree add --detach "$scratch/base" "$base" &&
  cmake -S "$scratch/base" -B "$scratch/base/build" -DCMAKE_BUILD_TYPE=Release &&
  cmake --build "$scratch/base/build" -j2 --target zorbin; } >"$scratch/base-build.log" 2>&1; then
  cat "$scratch/base-build.log" >&2
  exit 2
fi

echo "comparing" >&2
status=0
python3 bench/identical.py --base "$scratch/base/build/zorbin" --head "$scratch/zorbin-head" \
  --networks ../shared/networks --work "$scratch/work" "$@" || status=$?
echo "bench/identical.sh took $(($(date +%s) - start)) s"
exit $status
