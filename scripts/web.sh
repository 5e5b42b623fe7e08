#!/usr/bin/env bash
# Builds the browser version into build-web/site: sets up the toolchain and
# libraries (web-deps.sh), generates the content with the desktop build's
# generators (build/), compiles the game to WebAssembly and packages the
# content: what the first screen needs before start, the songs afterwards.
# VELLORA_WEB_JOBS caps parallel jobs (default 4).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${VELLORA_WEB_JOBS:-4}
export NODE_PATH=/usr/share/nodejs

bash scripts/web-deps.sh

# Content comes from the desktop generators.
if [[ ! -f build/build.ninja ]]; then
  bash scripts/setup.sh
else
  cmake --build build -j "$jobs" --target content_sound content_art content-server leaderboard-server
fi
[[ -d build/res ]] || { echo "web: no content in build/res" >&2; exit 1; }

game=build-web/game
if [[ ! -f $game/build.ninja ]]; then
  emcmake cmake -S . -B "$game" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLORA_WEB=ON > build-web/logs/game.configure.log 2>&1 ||
    { tail -30 build-web/logs/game.configure.log >&2; exit 1; }
fi
cmake --build "$game" -j "$jobs" --target vellora

site=build-web/site
mkdir -p "$site"
cp "$game/vellora.js" "$game/vellora.wasm" src/app/web/index.html src/app/web/vellora-boot.js "$site/"

# Three packages: what Home needs before the game starts; then, once the
# first screen is drawn, the arcade games' music and backdrops (small, first)
# and the songs. The games play on without a backdrop or loop still coming.
packager=/usr/share/emscripten/tools/file_packager.py
[[ -f $packager ]] || packager=$(dirname "$(readlink -f "$(command -v emcc)")")/tools/file_packager.py
stage=build-web/stage
rm -rf "$stage"; mkdir -p "$stage/core" "$stage/scenes/Music" "$stage/scenes/Images" "$stage/songs/Song"
for f in build/res/*; do
  [[ $(basename "$f") == Song ]] && continue
  cp -r "$f" "$stage/core/"
done
for f in "$stage"/core/Music/*; do
  [[ -e $f && $(basename "$f") != hub.* ]] && mv "$f" "$stage/scenes/Music/"
done
for f in "$stage"/core/Images/bg_*; do
  [[ -e $f && $(basename "$f") != bg_home.* ]] && mv "$f" "$stage/scenes/Images/"
done
[[ -d build/res/Song ]] && cp -r build/res/Song/. "$stage/songs/Song/"
pack() {  # pack NAME PRELOAD...
  local name=$1; shift
  (cd "$stage/$name" && python3 "$packager" "$root/$site/$name.data" "$@" \
     --js-output="$root/$site/$name-data.js" > /dev/null 2>&1) ||
    { echo "web: packaging $name failed" >&2; exit 1; }
}
pack core --preload .@/res
pack scenes --preload Music@/res/Music --preload Images@/res/Images
pack songs --preload Song@/res/Song
rm -rf "$stage"

size() { stat -c %s "$1"; }
before=$(( $(size "$site/index.html") + $(size "$site/vellora-boot.js") + $(size "$site/core-data.js") +
           $(size "$site/core.data") + $(size "$site/vellora.js") + $(size "$site/vellora.wasm") ))
later=$(( $(size "$site/scenes.data") + $(size "$site/songs.data") ))
echo "web: built $site (before the first screen: $(( before / 1024 )) KiB; later: $(( later / 1024 )) KiB)"
