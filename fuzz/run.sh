#!/usr/bin/env bash
# Runs the fuzz targets longer than the test command does, by hand:
#   bash fuzz/run.sh                 # every target, 5 minutes each
#   bash fuzz/run.sh picture 3600    # one target, an hour
# Builds them with clang into build/fuzz first. Inputs that crash are left as
# build/fuzz/crash-* (or leak-*, timeout-*); new interesting inputs go to
# build/fuzz/found/<target>, never into the seed corpus in the tree.
set -euo pipefail
cd "$(dirname "$0")/.."
targets=(promo_list news_feed beat_map puzzle_level saved_values picture song)
if [[ $# -ge 1 ]]; then targets=("$1"); fi
seconds="${2:-300}"
cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j "${JOBS:-4}"
status=0
for t in "${targets[@]}"; do
  mkdir -p "build/fuzz/found/$t"
  echo "== $t: ${seconds}s"
  (cd build/fuzz && "./fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 \
    "found/$t" "../../fuzz/corpus/$t") || status=1
done
exit $status
