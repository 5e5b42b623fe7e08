#!/usr/bin/env bash
# Browser benchmarks in headless Chromium on loopback: start-up against a bare
# SDL2 page built the same way, bytes before Home, work per frame in every
# scene, heap over a tour (bench.mjs); then the start on Slow 4G with a 4x
# slower CPU, both pages served precompressed (start.mjs, which sets the exit
# status: 1 when the start misses its goal). VELLORA_BENCH_TOUR_SEC sets the
# tour (default 300); VELLORA_BENCH_START_ONLY=1 runs only the start.
set -euo pipefail
cd "$(dirname "$0")/../.."
export NODE_PATH=/usr/share/nodejs
[[ -f build-web/site/vellora.wasm && -f build-web/site-test/vellora.wasm ]] || bash scripts/web.sh
deps=build-web/deps
bare=build-web/bare
mkdir -p "$bare"
# Same compiler, optimisation and SDL2 as the game.
emcc -O3 -mtail-call bench/web/bare_sdl.c -I"$deps/include/SDL2" "$deps/lib/libSDL2.a" \
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB -sENVIRONMENT=web -o "$bare/bare.js"
cp bench/web/bare.html "$bare/index.html"
for f in "$bare"/index.html "$bare"/bare.js "$bare"/bare.wasm; do
  brotli -f -q 11 -o "$f.br" "$f"
  gzip -9 -n -c "$f" > "$f.gz"
done
node_dir=build-web/node
if [[ ! -d $node_dir/node_modules ]]; then
  mkdir -p "$node_dir"
  cp tests/web/package.json tests/web/package-lock.json "$node_dir/"
  (cd "$node_dir" && npm ci --no-audit --no-fund --loglevel=error)
fi
export VELLORA_ROOT=$PWD VELLORA_NODE_MODULES=$PWD/$node_dir/node_modules
[[ ${VELLORA_BENCH_START_ONLY:-0} == 1 ]] || node bench/web/bench.mjs
node bench/web/start.mjs
