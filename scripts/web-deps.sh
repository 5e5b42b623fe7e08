#!/usr/bin/env bash
# Installs the browser toolchain (Debian packages only) and builds the game's
# libraries for WebAssembly from pinned Debian source packages into
# build-web/deps (reused while the pins are unchanged).
# Usage: scripts/web-deps.sh            (VELLORA_WEB_JOBS caps parallel jobs, default 4)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
web=$root/build-web
deps=$web/deps
jobs=${VELLORA_WEB_JOBS:-4}

# Pinned source packages (the main archive keeps these; security uploads
# come and go, so a pin there would break fresh clones).
pins=(
  libsdl2=2.26.5+dfsg-1
  libsdl2-ttf=2.20.1+dfsg-2
  libsdl2-image=2.6.3+dfsg-1
  freetype=2.12.1+dfsg-5+deb12u4
  libpng1.6=1.6.39-2+deb12u5
  zlib=1:1.2.13.dfsg-1
  libjpeg-turbo=1:2.1.5-2
  box2d=2.4.1-3
  sqlite3=3.40.1-2+deb12u2
  mpg123=1.31.2-1+deb12u1
  pugixml=1.13-0.2
)
# Bumped whenever the build options below change.
recipe=5
stamp_text="recipe $recipe ${pins[*]}"

# --- Debian packages -------------------------------------------------------
need=()
for p in emscripten node-acorn chromium tcl cmake ninja-build patch xz-utils bzip2 gcc make brotli pngquant fonttools firefox-esr pulseaudio; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
# The tests run node's test runner and npm; any node on the PATH will do.
command -v node > /dev/null || need+=(nodejs)
command -v npm > /dev/null || need+=(npm)
if (( ${#need[@]} )); then
  echo "web-deps: installing ${need[*]}"
  SUDO=""; [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

if [[ -f $deps/.stamp && "$(cat "$deps/.stamp")" == "$stamp_text" ]]; then
  echo "web-deps: libraries up to date in $deps"
  exit 0
fi

start=$(date +%s)
# The optimised link runs emscripten's JS optimizer, which needs Debian's acorn.
export NODE_PATH=/usr/share/nodejs

# --- Sources through a private apt configuration ---------------------------
apt_dir=$web/apt
src=$web/src
mkdir -p "$apt_dir/lists/partial" "$src"
sources=/etc/apt/sources.list.d/debian.sources
if [[ -f $sources ]]; then
  sed 's/^Types: deb$/Types: deb-src/' "$sources" > "$apt_dir/src.sources"
  apt_opts=(-o Dir::Etc::SourceList="$apt_dir/src.sources" -o Dir::Etc::SourceParts=/dev/null)
else
  sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$apt_dir/src.list"
  apt_opts=(-o Dir::Etc::SourceList="$apt_dir/src.list" -o Dir::Etc::SourceParts=/dev/null)
fi
apt_opts+=(-o Dir::State::Lists="$apt_dir/lists" -o Debug::NoLocking=1)
apt-get "${apt_opts[@]}" update -qq
(cd "$src" && for p in "${pins[@]}"; do
   # Missing detached signatures are not fatal; the tarballs are checked below.
   apt-get "${apt_opts[@]}" source --download-only "$p" >/dev/null 2>&1 || true
 done)

# unpack NAME VERSION: upstream tarball plus Debian's patches (security fixes).
unpack() {
  local name=$1 ver=$2 up debver dir
  ver=${ver#*:}
  up=${ver%-*}
  dir=$src/$name
  [[ -f $dir/.unpacked ]] && return 0
  local orig
  orig=$(ls "$src/${name}_${up}".orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -1)
  [[ -n $orig ]] || { echo "web-deps: source of $name $ver missing" >&2; return 1; }
  rm -rf "$dir"; mkdir -p "$dir"
  tar xf "$orig" -C "$dir" --strip-components=1
  if [[ -f $src/${name}_${ver}.debian.tar.xz ]]; then
    tar xf "$src/${name}_${ver}.debian.tar.xz" -C "$dir"
    if [[ -f $dir/debian/patches/series ]]; then
      grep -v '^\s*#' "$dir/debian/patches/series" | while read -r pf _; do
        [[ -z $pf ]] && continue
        # Some patches touch only companion tarballs (docs, demos) not unpacked here.
        patch -d "$dir" -p1 -s -N -f < "$dir/debian/patches/$pf" > /dev/null ||
          echo "web-deps: $name: patch $pf does not apply here, skipped" >&2
      done
    fi
  fi
  touch "$dir/.unpacked"
}
for p in "${pins[@]}"; do unpack "${p%%=*}" "${p#*=}"; done

# A change of recipe starts the libraries afresh. Otherwise each library's
# stamp in deps/.built names the recipe and the sources it was built from
# (its own and those it links), so a new pin rebuilds only what it touches.
if [[ ! -f $deps/.recipe || "$(cat "$deps/.recipe")" != "$recipe" ]]; then
  rm -rf "$deps"
fi
mkdir -p "$deps/lib/pkgconfig" "$deps/include" "$deps/.built" "$web/logs"
echo "$recipe" > "$deps/.recipe"
pin_of() { local p; for p in "${pins[@]}"; do [[ ${p%%=*} == "$1" ]] && echo "$p"; done; }
sources_of() {  # the source packages a library of this script is built from
  case $1 in
    sdl2) echo libsdl2 ;;
    png) echo zlib libpng1.6 ;;
    jpeg) echo libjpeg-turbo ;;
    freetype) echo zlib freetype ;;
    ttf) echo libsdl2 zlib freetype libsdl2-ttf ;;
    image) echo libsdl2 zlib libpng1.6 libjpeg-turbo libsdl2-image ;;
    box2d) echo box2d ;; mpg123) echo mpg123 ;; sqlite) echo sqlite3 ;; pugixml) echo pugixml ;;
  esac
}
key_of() { local s k="recipe $recipe"; for s in $(sources_of "$1"); do k+=" $(pin_of "$s")"; done; echo "$k"; }
bld=$web/lib-build
mkdir -p "$bld"
# Optimised for speed where the game's frames spend their time (decoding
# pictures and songs, the physics), for size elsewhere: the whole module
# comes over a phone's network before the first frame.
cflags="-O2"
small="-Oz"
opt_of() { case $1 in sdl2|freetype|ttf|image|sqlite|pugixml) echo "$small" ;; *) echo "$cflags" ;; esac; }
em_cmake() {  # em_cmake NAME SRCDIR [cmake args...]
  local name=$1 dir=$2 opt; shift 2
  opt=$(opt_of "$name")
  emcmake cmake -S "$dir" -B "$bld/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="$opt" -DCMAKE_CXX_FLAGS="$opt" \
    -DCMAKE_C_FLAGS_RELEASE="$opt -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="$opt -DNDEBUG" \
    -DCMAKE_INSTALL_PREFIX="$deps" -DCMAKE_PREFIX_PATH="$deps" -DCMAKE_FIND_ROOT_PATH="$deps" \
    -DBUILD_SHARED_LIBS=OFF "$@" > "$web/logs/$name.configure.log" 2>&1 ||
    { echo "web-deps: configuring $name failed (build-web/logs/$name.configure.log):" >&2
      tail -20 "$web/logs/$name.configure.log" >&2; return 1; }
}
# run NAME CMD...: logs to build-web/logs, prints the tail on failure.
run() {
  local name=$1; shift
  if ! "$@" >> "$web/logs/$name.log" 2>&1; then
    echo "web-deps: $name failed (build-web/logs/$name.log):" >&2
    tail -30 "$web/logs/$name.log" >&2
    return 1
  fi
}

build_sdl2() {
  em_cmake sdl2 "$src/libsdl2" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
    -DSDL_THREADS=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_SENSOR=OFF \
    -DSDL_HIDAPI=OFF -DSDL_POWER=OFF -DSDL_LOCALE=OFF
  run sdl2 cmake --build "$bld/sdl2" -j "$1"
  run sdl2 cmake --install "$bld/sdl2"
}
# once NAME FN ARGS...: runs the build unless its stamp is there.
# Each build runs in its own bash with errexit on, so a failing step stops
# it even when the caller tests the result.
once() {
  local name=$1 key; shift
  key=$(key_of "$name")
  [[ -f $deps/.built/$name && "$(cat "$deps/.built/$name")" == "$key" ]] && return 0
  : > "$web/logs/$name.log"
  rm -rf "${bld:?}/$name"
  bash -euo pipefail -c "$(declare -f em_cmake opt_of run pc "$1"); $(declare -p deps bld src web cflags small); $*" &&
    echo "$key" > "$deps/.built/$name"
}
build_zlib_png() {
  # zlib's own CMake wants Windows resources the Debian tarball drops; it is
  # a handful of C files.
  mkdir -p "$bld/zlib"
  cp "$src/zlib/zlib.h" "$deps/include/"; cp "$src/zlib/zconf.h.in" "$deps/include/zconf.h"
  local objs=()
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees uncompr zutil; do
    run zlib emcc $cflags -DHAVE_UNISTD_H -I"$deps/include" -I"$src/zlib" -c "$src/zlib/$f.c" -o "$bld/zlib/$f.o"
    objs+=("$bld/zlib/$f.o")
  done
  run zlib emar rcs "$deps/lib/libz.a" "${objs[@]}"
  em_cmake png "$src/libpng1.6" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DPNG_BUILD_ZLIB=OFF \
    -DZLIB_INCLUDE_DIR="$deps/include" -DZLIB_LIBRARY="$deps/lib/libz.a"
  run png cmake --build "$bld/png" -j "$1" --target png_static
  cp "$bld/png/libpng16.a" "$deps/lib/"; ln -sf libpng16.a "$deps/lib/libpng.a"
  cp "$src/libpng1.6/png.h" "$src/libpng1.6/pngconf.h" "$bld/png/pnglibconf.h" "$deps/include/"
}
build_jpeg() {
  em_cmake jpeg "$src/libjpeg-turbo" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
    -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF \
    -DHAVE_SIZE_T=TRUE -DSIZE_T=4 -DHAVE_UNSIGNED_LONG=TRUE -DUNSIGNED_LONG=4  # wasm32; see mpg123
  run jpeg cmake --build "$bld/jpeg" -j "$1" --target jpeg-static
  cp "$bld/jpeg/libjpeg.a" "$deps/lib/"
  cp "$src/libjpeg-turbo/jpeglib.h" "$src/libjpeg-turbo/jmorecfg.h" "$src/libjpeg-turbo/jerror.h" \
     "$bld/jpeg/jconfig.h" "$deps/include/"
}
build_freetype() {
  # Only the modules TrueType fonts drawn with light hinting use (the
  # auto-hinter, the smooth rasteriser); the other font formats' drivers are
  # then never referenced and the link drops them.
  cat > "$src/freetype/include/freetype/config/ftmodule.h" <<'MOD'
FT_USE_MODULE( FT_Module_Class, autofit_module_class )
FT_USE_MODULE( FT_Driver_ClassRec, tt_driver_class )
FT_USE_MODULE( FT_Module_Class, psnames_module_class )
FT_USE_MODULE( FT_Module_Class, sfnt_module_class )
FT_USE_MODULE( FT_Renderer_Class, ft_smooth_renderer_class )
MOD
  # Our zlib, or freetype compiles its own copy and the link sees it twice.
  em_cmake freetype "$src/freetype" -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
    -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON \
    -DZLIB_INCLUDE_DIR="$deps/include" -DZLIB_LIBRARY="$deps/lib/libz.a"
  run freetype cmake --build "$bld/freetype" -j "$1"
  run freetype cmake --install "$bld/freetype"
}
build_box2d() {
  em_cmake box2d "$src/box2d" -DBOX2D_BUILD_UNIT_TESTS=OFF -DBOX2D_BUILD_TESTBED=OFF -DBOX2D_BUILD_DOCS=OFF
  run box2d cmake --build "$bld/box2d" -j "$1"
  run box2d cmake --install "$bld/box2d"
}
build_mpg123() {
  # Its CMake port uses check_type_size without including the module, and
  # that check misreads WebAssembly objects: the sizes are given (wasm32).
  echo 'include(CheckTypeSize)' > "$bld/mpg123-include.cmake"
  em_cmake mpg123 "$src/mpg123/ports/cmake" -DBUILD_PROGRAMS=OFF -DBUILD_LIBOUT123=OFF \
    -DCHECK_MODULES= -DNO_MOREINFO=ON -DCMAKE_PROJECT_INCLUDE="$bld/mpg123-include.cmake" \
    -DHAVE_SIZEOF_LONG=TRUE -DSIZEOF_LONG=4 -DHAVE_SIZEOF_OFF_T=TRUE -DSIZEOF_OFF_T=8
  run mpg123 cmake --build "$bld/mpg123" -j "$1" --target libmpg123
  cp "$bld/mpg123/src/libmpg123/libmpg123.a" "$deps/lib/"
  cp "$bld/mpg123/src/libmpg123/mpg123.h" "$src/mpg123/src/libmpg123/fmt123.h" "$deps/include/"
  printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\nName: libmpg123\nDescription: MPEG audio decoder\nVersion: 1.31.2\nLibs: -L${libdir} -lmpg123\nCflags: -I${includedir}\n' \
    "$deps" > "$deps/lib/pkgconfig/libmpg123.pc"
}
build_sqlite() {
  # The amalgamation is generated natively (it needs tclsh), then compiled
  # once. The store keeps one key-value table in a rollback-journal file: the
  # parts of SQL it never uses are left out (configure hands the omissions to
  # the parser generator too, so the grammar matches).
  local omit=""
  for o in DEPRECATED LOAD_EXTENSION SHARED_CACHE AUTHORIZATION COMPLETE DECLTYPE GET_TABLE TCL_VARIABLE TRACE \
           UTF16 EXPLAIN PROGRESS_CALLBACK TRIGGER VIRTUALTABLE FOREIGN_KEY CTE WINDOWFUNC JSON ANALYZE \
           AUTOVACUUM INCRBLOB DATETIME_FUNCS INTROSPECTION_PRAGMAS VIEW REINDEX WAL GENERATED_COLUMNS \
           AUTOINCREMENT; do
    omit+=" -DSQLITE_OMIT_$o"
  done
  mkdir -p "$bld/sqlite-gen"
  (cd "$bld/sqlite-gen" && CFLAGS="-O2 $omit" run sqlite "$src/sqlite3/configure" --disable-tcl --disable-readline &&
     run sqlite make -j "$1" sqlite3.c)
  run sqlite emcc $small $omit -DSQLITE_THREADSAFE=0 -DSQLITE_DEFAULT_MEMSTATUS=0 \
    -DSQLITE_DQS=0 -c "$bld/sqlite-gen/sqlite3.c" -o "$bld/sqlite-gen/sqlite3.o"
  run sqlite emar rcs "$deps/lib/libsqlite3.a" "$bld/sqlite-gen/sqlite3.o"
  cp "$bld/sqlite-gen/sqlite3.h" "$deps/include/"
  printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\nName: SQLite\nDescription: SQL database engine\nVersion: 3.40.1\nLibs: -L${libdir} -lsqlite3\nCflags: -I${includedir}\n' \
    "$deps" > "$deps/lib/pkgconfig/sqlite3.pc"
}
build_ttf() {
  em_cmake ttf "$src/libsdl2-ttf" -DSDL2TTF_SAMPLES=OFF -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF \
    -DSDL2_DIR="$deps/lib/cmake/SDL2"
  run ttf cmake --build "$bld/ttf" -j "$1"
  run ttf cmake --install "$bld/ttf"
  pc SDL2_ttf 2.20.1 "-lSDL2_ttf -lfreetype" "-I\${includedir}/SDL2"
}
build_pugixml() {
  # Debian's -dev package ships the library for this machine only.
  em_cmake pugixml "$src/pugixml" -DPUGIXML_BUILD_TESTS=OFF -DPUGIXML_BUILD_SHARED_AND_STATIC_LIBS=OFF
  run pugixml cmake --build "$bld/pugixml" -j "$1"
  run pugixml cmake --install "$bld/pugixml"
}
# pc NAME VERSION LIBS [CFLAGS]: a pkg-config file for the static library.
pc() {
  printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\nName: %s\nDescription: %s\nVersion: %s\nRequires: sdl2\nLibs: -L${libdir} %s\nCflags: -I${includedir} %s\n' \
    "$deps" "$1" "$1" "$2" "$3" "${4:-}" > "$deps/lib/pkgconfig/$1.pc"
}
build_image() {
  em_cmake image "$src/libsdl2-image" -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_VENDORED=OFF \
    -DSDL2IMAGE_DEPS_SHARED=OFF -DSDL2IMAGE_BACKEND_STB=OFF -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_JPG=ON \
    -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_TIF=OFF -DSDL2IMAGE_WEBP=OFF \
    -DSDL2IMAGE_BMP=OFF -DSDL2IMAGE_GIF=OFF -DSDL2IMAGE_LBM=OFF -DSDL2IMAGE_PCX=OFF -DSDL2IMAGE_PNM=OFF \
    -DSDL2IMAGE_QOI=OFF -DSDL2IMAGE_SVG=OFF -DSDL2IMAGE_TGA=OFF -DSDL2IMAGE_XCF=OFF -DSDL2IMAGE_XPM=OFF \
    -DSDL2IMAGE_XV=OFF \
    -DSDL2_DIR="$deps/lib/cmake/SDL2" -DPNG_PNG_INCLUDE_DIR="$deps/include" -DPNG_LIBRARY="$deps/lib/libpng16.a" \
    -DZLIB_INCLUDE_DIR="$deps/include" -DZLIB_LIBRARY="$deps/lib/libz.a" \
    -DJPEG_INCLUDE_DIR="$deps/include" -DJPEG_LIBRARY="$deps/lib/libjpeg.a"
  run image cmake --build "$bld/image" -j "$1"
  run image cmake --install "$bld/image"
  pc SDL2_image 2.6.3 "-lSDL2_image -lpng16 -ljpeg -lz" "-I\${includedir}/SDL2"
}

# Configure checks dominate (each one runs the compiler), so independent
# libraries build side by side: SDL2 beside the picture and font libraries,
# then the SDL add-ons beside the rest.
half=$(( jobs > 1 ? jobs / 2 : 1 ))
rest=$(( jobs - half > 0 ? jobs - half : 1 ))
chain() {  # chain JOBS LIB...: builds the libraries in turn
  local j=$1 lib; shift
  for lib in "$@"; do
    local fn=build_$lib; [[ $lib == png ]] && fn=build_zlib_png
    once "$lib" "$fn" "$j" || { echo "web-deps: $lib failed" >&2; return 1; }
  done
}
chain "$half" sdl2 & a=$!
chain "$rest" png jpeg freetype & b=$!
ok=1
wait "$a" || ok=0
wait "$b" || ok=0
(( ok )) || exit 1
chain 1 ttf & a=$!
chain 1 image & b=$!
chain "$(( jobs > 2 ? jobs - 2 : 1 ))" box2d mpg123 sqlite pugixml & c=$!
wait "$a" || ok=0
wait "$b" || ok=0
wait "$c" || ok=0
(( ok )) || exit 1

echo "$stamp_text" > "$deps/.stamp"
rm -rf "$bld"
echo "web-deps: libraries built in $(( $(date +%s) - start )) s with $jobs jobs into $deps"
