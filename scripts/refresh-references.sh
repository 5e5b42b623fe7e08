#!/usr/bin/env bash
# Accepts the current look of the screens: runs the tests labelled "screens"
# with VELLORA_UPDATE_REFERENCES=1, which writes each shot (360 x 640) that no
# longer matches (or has no reference yet) as the
# reference picture in its test folder's reference/. Look at the shots
# (build/screenshots/, and `git diff --stat -- tests`) before committing them.
#
#   scripts/refresh-references.sh [build-dir] [ctest -R regex]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
filter=${2:-}
cmake --build "$build" -j4
marker=$(mktemp)
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy VELLORA_UPDATE_REFERENCES=1
args=(--test-dir "$build" -L screens -j4 --output-on-failure)
[ -n "$filter" ] && args+=(-R "$filter")
status=0
ctest "${args[@]}" || status=$?
if [ -z "$filter" ]; then
  # Pictures no test wrote this time belong to shots that were renamed or removed.
  stale=$(find tests -path '*/reference/*.png' ! -newer "$marker" | sort)
  if [ -n "$stale" ]; then
    echo "References no test wrote (remove them if their shot is gone):"
    echo "$stale"
  fi
fi
rm -f "$marker"
changed=$(git status --short --untracked-files=all -- tests | grep "reference/.*\.png" || true)
if [ -n "$changed" ]; then
  echo "References written (?? new, M changed):"
  echo "$changed"
else
  echo "No reference changed."
fi
exit $status
