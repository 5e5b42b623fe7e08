#!/usr/bin/env bash
# Builds the browser version and plays it in headless Chromium (no display):
# node's test runner with puppeteer-core from npm, against the content server
# on a free loopback port. The play tests then run again in Firefox ESR
# (WebDriver BiDi) with a PulseAudio null sink for its sound;
# VELLORA_SKIP_FIREFOX=1 skips that pass.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/web.sh
node_dir=build-web/node
mkdir -p "$node_dir" build-web/screenshots
if ! cmp -s tests/web/package-lock.json "$node_dir/package-lock.json" || [[ ! -d $node_dir/node_modules ]]; then
  cp tests/web/package.json tests/web/package-lock.json "$node_dir/"
  (cd "$node_dir" && npm ci --no-audit --no-fund --loglevel=error)
fi
export VELLORA_ROOT=$PWD VELLORA_NODE_MODULES=$PWD/$node_dir/node_modules
node --test --test-concurrency=1 tests/web/

[[ ${VELLORA_SKIP_FIREFOX:-0} == 1 ]] && exit 0
if ! command -v firefox-esr > /dev/null || ! command -v pulseaudio > /dev/null; then
  echo "web-test: no firefox-esr or pulseaudio; the Firefox pass is skipped" >&2
  exit 0
fi
# A sound server of the test's own: without one headless Firefox keeps
# every AudioContext suspended.
pulse=$(mktemp -d "${TMPDIR:-/tmp}/vellora-pulse-XXXXXX")
HOME=$pulse XDG_RUNTIME_DIR=$pulse pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  --load="module-null-sink sink_name=vellora" --load="module-native-protocol-unix socket=$pulse/native auth-anonymous=1" \
  > "$pulse/log" 2>&1 &
pulse_pid=$!
trap 'kill "$pulse_pid" 2> /dev/null; wait "$pulse_pid" 2> /dev/null; rm -rf "$pulse"' EXIT
for _ in $(seq 100); do [[ -S $pulse/native ]] && break; sleep 0.05; done
[[ -S $pulse/native ]] || { echo "web-test: PulseAudio did not start:" >&2; cat "$pulse/log" >&2; exit 1; }
PULSE_SERVER=unix:$pulse/native VELLORA_BROWSER=firefox node --test --test-concurrency=1 tests/web/play.test.mjs
