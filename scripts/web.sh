#!/usr/bin/env bash
# Builds the browser version into build-web/site: sets up the toolchain and
# libraries (web-deps.sh), generates the content with the desktop build's
# generators (build/), compiles the game to WebAssembly and packages the
# content: what the first screen needs before start, the rest afterwards,
# the songs' clips as files of their own. build-web/site-test is the same
# site with a game that answers the browser tests' probes.
# VELLORA_WEB_JOBS caps parallel jobs (default 4).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mkdir -p build-web/logs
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
cmake --build "$game" -j "$jobs" --target vellora vellora-probed

site=build-web/site
rm -rf "$site"; mkdir -p "$site"
cp "$game/vellora.js" "$game/vellora.wasm" src/app/web/manifest.webmanifest "$site/"

# Three packages. Before the start only what Home draws and plays at once;
# right after the first frame the rest of Home (effects, the fallback font,
# the hub's music, the beat maps); then the arcade games' music and
# backdrops. The game picks up a package's music and glyphs when it lands
# (vellora_web_package_ready). The songs' clips are files of their own
# (song-N.mp3), fetched one by one when a quiz wants them.
packager=/usr/share/emscripten/tools/file_packager.py
[[ -f $packager ]] || packager=$(dirname "$(readlink -f "$(command -v emcc)")")/tools/file_packager.py
stage=build-web/stage
rm -rf "$stage"; mkdir -p "$stage/core" "$stage/extras/Music" "$stage/extras/Sfx" "$stage/extras/fonts" \
  "$stage/scenes/Music" "$stage/scenes/Images"
for f in build/res/*; do
  [[ $(basename "$f") == Song ]] && continue
  cp -r "$f" "$stage/core/"
done
for f in "$stage"/core/Music/*; do
  [[ -e $f ]] || continue
  if [[ $(basename "$f") == hub.* ]]; then mv "$f" "$stage/extras/Music/"; else mv "$f" "$stage/scenes/Music/"; fi
done
for f in "$stage"/core/Images/bg_*; do
  [[ -e $f && $(basename "$f") != bg_home.* ]] && mv "$f" "$stage/scenes/Images/"
done
# Home's own effects (buttons, the entrance quiz's answers) stay.
for f in "$stage"/core/Sfx/*; do
  case $(basename "$f") in click.*|right.*|wrong.*) ;; *) mv "$f" "$stage/extras/Sfx/" ;; esac
done
[[ -f $stage/core/fonts/ui-fallback.ttf ]] && mv "$stage/core/fonts/ui-fallback.ttf" "$stage/extras/fonts/"
[[ -d $stage/core/Beats ]] && mv "$stage/core/Beats" "$stage/extras/"
for f in build/res/Song/m*.*; do
  [[ -e $f ]] || continue
  b=$(basename "$f"); cp "$f" "$site/song-${b#m}"
done
# Home's two faces without what the browser never draws with them: the
# fonts' own hinting programs (text is hinted lightly, which FreeType does
# with its auto-hinter) and scripts other than Latin, Greek and Cyrillic
# (the fallback font has those; it comes right after the first frame).
# The kerning table stays: text is laid out with it. Drawn text is the
# same to the pixel.
for f in "$stage"/core/fonts/ui-*.ttf; do
  [[ -e $f ]] || continue
  pyftsubset "$f" --output-file="$f.sub" --no-hinting --legacy-kern --layout-features='*' --name-IDs='*' --notdef-outline \
    --unicodes='U+0020-024F,U+02B0-036F,U+0370-03FF,U+0400-052F,U+1E00-1EFF,U+2000-206F,U+20A0-20CF,U+2100-215F,U+2190-21FF,U+2200-22FF,U+25A0-25FF,U+FFFD' \
    > /dev/null 2>&1 || { echo "web: subsetting $(basename "$f") failed" >&2; exit 1; }
  mv "$f.sub" "$f"
done
# Pictures in 256 colours where that looks the same (half the bytes to a
# phone); pngquant keeps a picture as it is when it cannot.
find "$stage" -name '*.png' -print0 |
  xargs -0 -r -P "$jobs" -n 8 pngquant --quality 70-95 --speed 1 --skip-if-larger --ext .png --force 2> /dev/null || true
pack() {  # pack NAME PRELOAD...
  local name=$1; shift
  # Run from the site so the script names its package by a relative path.
  (cd "$site" && python3 "$packager" "$name.data" "$@" --js-output="$name-data.js" > /dev/null 2>&1) ||
    { echo "web: packaging $name failed" >&2; exit 1; }
}
pack core --preload "$root/$stage/core@/res"
pack extras --preload "$root/$stage/extras@/res"
pack scenes --preload "$root/$stage/scenes/Music@/res/Music" --preload "$root/$stage/scenes/Images@/res/Images"
rm -rf "$stage"
if grep -q "$root" "$site"/*-data.js; then echo "web: a package names a build path" >&2; exit 1; fi

# The home-screen icons, drawn by the art generator.
cmake --build build -j "$jobs" --target contentgen-art > /dev/null
build/contentgen-art --res "$site" --served "$site" --only icons > /dev/null ||
  { echo "web: icons failed" >&2; exit 1; }

# finish_site DIR: the file table (size, content hash) goes inline into the
# page and the service worker (a file's address carries its hash, so a
# returning player's copies stay good until the file changes); then the
# precompressed copies.
finish_site() {
  local site=$1 table version f q c
  table=$(cd "$site" && for f in vellora.js vellora.wasm *.data *-data.js manifest.webmanifest icon-*.png song-*; do
    printf '%s %s %s\n' "$f" "$(stat -c %s "$f")" "$(sha256sum "$f" | cut -d' ' -f1)"
  done | python3 -c '
import json, sys
t = {}
for line in sys.stdin:
    n, size, sha = line.split()
    # The clips: the hash head only (the table is inlined into the page).
    t[n] = {"size": int(size), "v": sha[:12]} if n.startswith("song-") else {"size": int(size), "v": sha[:12], "sha": sha}
print(json.dumps(t, separators=(",", ":")))')
  version=$(printf '%s' "$table" | sha256sum | cut -c1-12)
  python3 - "$site" "$table" "$version" <<'PY'
import sys
site, table, version = sys.argv[1:]
boot = open("src/app/web/vellora-boot.js").read()
page = open("src/app/web/index.html").read()
inline = "<script>window.VELLORA_FILES=" + table + ";\n" + boot + "</script>"
page = page.replace('<script src="vellora-boot.js"></script>', inline)
open(site + "/index.html", "w").write(page)
sw = open("src/app/web/sw.js").read()
sw = sw.replace("const FILES = {};", "const FILES = " + table + ";").replace("const VERSION = 'dev';", "const VERSION = '" + version + "';")
open(site + "/sw.js", "w").write(sw)
PY
  # Precompressed copies for servers that send NAME.br or NAME.gz when the
  # browser accepts it; kept only where they save something. Files that
  # have them already keep them.
  for f in "$site"/*; do
    case $f in *.png|*.mp3|*.br|*.gz) continue ;; esac
    [[ -e $f.br || -e $f.gz ]] && continue
    q=11; (( $(stat -c %s "$f") > 8000000 )) && q=5
    brotli -f -q "$q" -o "$f.br" "$f"
    gzip -9 -n -c "$f" > "$f.gz"
    for c in "$f.br" "$f.gz"; do
      (( $(stat -c %s "$c") * 100 < $(stat -c %s "$f") * 95 )) || rm -f "$c"
    done
  done
}
finish_site "$site"

# The page the browser tests and benchmarks drive: the same site with the
# game that answers their probes.
test_site=build-web/site-test
rm -rf "$test_site"; cp -a "$site" "$test_site"
cp "$game/vellora-probed.js" "$test_site/vellora.js"
cp "$game/vellora-probed.wasm" "$test_site/vellora.wasm"
rm -f "$test_site"/{vellora.js,vellora.wasm,index.html,sw.js}.{br,gz}
finish_site "$test_site"

size() { stat -c %s "$1"; }
csize() { if [[ -f $1.br ]]; then size "$1.br"; else size "$1"; fi; }
before=0; before_br=0
for f in index.html vellora.js vellora.wasm core.data core-data.js; do
  before=$(( before + $(size "$site/$f") )); before_br=$(( before_br + $(csize "$site/$f") ))
done
later=$(( $(size "$site/extras.data") + $(size "$site/scenes.data") ))
songs=$(cat "$site"/song-* 2> /dev/null | wc -c)
echo "web: built $site and the test page $test_site (before the first screen: $(( before / 1024 )) KiB, $(( before_br / 1024 )) KiB as brotli;" \
  "later: $(( later / 1024 )) KiB; songs on demand: $(( songs / 1024 )) KiB)"
