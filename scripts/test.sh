#!/usr/bin/env bash
# Sets up, builds and runs every test (no display needed): first the normal
# build, then the same tests under the address and undefined-behaviour
# sanitizers (VELLORA_SKIP_SANITIZER=1 skips that second pass). VELLORA_JOBS
# sets the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
jobs=${VELLORA_JOBS:-$(nproc)}
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

if [[ "${VELLORA_SKIP_SANITIZER:-0}" != 1 ]]; then
  export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer.supp"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELLORA_SANITIZE=ON -DVELLORA_BENCH=OFF
  cmake --build build-asan -j "$jobs"
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900
fi

# The browser build, played in headless Chromium (VELLORA_SKIP_WEB=1 skips it).
if [[ "${VELLORA_SKIP_WEB:-0}" != 1 ]]; then
  bash scripts/web-test.sh
fi
