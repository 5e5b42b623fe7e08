#!/usr/bin/env bash
# Builds the browser version and plays it in headless Chromium (no display):
# node's test runner with puppeteer-core from npm, against the content server
# on a free loopback port.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/web.sh
node_dir=build-web/node
mkdir -p "$node_dir" build-web/screenshots
if ! cmp -s tests/web/package-lock.json "$node_dir/package-lock.json" || [[ ! -d $node_dir/node_modules ]]; then
  cp tests/web/package.json tests/web/package-lock.json "$node_dir/"
  (cd "$node_dir" && npm ci --no-audit --no-fund --loglevel=error)
fi
VELLORA_ROOT=$PWD VELLORA_NODE_MODULES=$PWD/$node_dir/node_modules \
  node --test --test-concurrency=1 tests/web/
