# The browser build: configured with emcmake, links the libraries that
# scripts/web-deps.sh built into build-web/deps. No tests, benchmarks or
# tools here: the content comes from the desktop build's generators.
set(VELLORA_TESTS OFF CACHE BOOL "" FORCE)
set(VELLORA_BENCH OFF CACHE BOOL "" FORCE)
set(VELLORA_CONTENT_DEPS OFF CACHE BOOL "" FORCE)
set(VELLORA_WEB_DEPS ${CMAKE_SOURCE_DIR}/build-web/deps CACHE PATH "Libraries built for the browser")
if(NOT EXISTS ${VELLORA_WEB_DEPS}/lib/libSDL2.a)
  message(FATAL_ERROR "No browser libraries in ${VELLORA_WEB_DEPS}: run scripts/web-deps.sh")
endif()

list(APPEND CMAKE_FIND_ROOT_PATH ${VELLORA_WEB_DEPS})
list(APPEND CMAKE_PREFIX_PATH ${VELLORA_WEB_DEPS})
set(ENV{PKG_CONFIG_LIBDIR} ${VELLORA_WEB_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} ${VELLORA_WEB_DEPS}/lib/pkgconfig)
# Ours, not the toolchain's SDL2 package (that one asks for a port).
set(SDL2_DIR ${VELLORA_WEB_DEPS}/lib/cmake/SDL2 CACHE PATH "" FORCE)
set(box2d_DIR ${VELLORA_WEB_DEPS}/lib/cmake/box2d CACHE PATH "" FORCE)
set(JPEG_INCLUDE_DIR ${VELLORA_WEB_DEPS}/include CACHE PATH "" FORCE)
set(JPEG_LIBRARY ${VELLORA_WEB_DEPS}/lib/libjpeg.a CACHE FILEPATH "" FORCE)
set(PNG_PNG_INCLUDE_DIR ${VELLORA_WEB_DEPS}/include CACHE PATH "" FORCE)
set(PNG_LIBRARY ${VELLORA_WEB_DEPS}/lib/libpng16.a CACHE FILEPATH "" FORCE)
set(ZLIB_INCLUDE_DIR ${VELLORA_WEB_DEPS}/include CACHE PATH "" FORCE)
set(ZLIB_LIBRARY ${VELLORA_WEB_DEPS}/lib/libz.a CACHE FILEPATH "" FORCE)
set(pugixml_DIR ${VELLORA_WEB_DEPS}/lib/cmake/pugixml CACHE PATH "" FORCE)
# Header-only libraries come from the machine's -dev packages.
include_directories(SYSTEM ${VELLORA_WEB_DEPS}/include)
add_compile_options("SHELL:-isystem ${CMAKE_SOURCE_DIR}/cmake/web-compat"
                    "SHELL:-include ${CMAKE_SOURCE_DIR}/cmake/web-compat/charconv_float.h")
# Size first: every byte of the module comes over a phone's network before
# the first frame, and a frame's game work is small next to the browser's.
# (The decoders and the physics keep their speed: they are built -O2 in
# web-deps.sh.)
set(CMAKE_C_FLAGS_RELEASE "-Oz -DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELEASE "-Oz -DNDEBUG" CACHE STRING "" FORCE)
# Coroutines hand over with tail calls (every current browser has them).
add_compile_options(-mtail-call)
add_link_options(-mtail-call)
# Linked one by one into a folder of their own: /usr/include itself holds the
# machine's C library, which must never shadow the browser's.
set(_web_hdr ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${_web_hdr})
foreach(h tweeny nlohmann)
  if(NOT EXISTS ${_web_hdr}/${h})
    file(CREATE_LINK /usr/include/${h} ${_web_hdr}/${h} SYMBOLIC)
  endif()
endforeach()
include_directories(AFTER SYSTEM ${_web_hdr})
set(TWEENY_INCLUDE_DIR ${_web_hdr} CACHE PATH "" FORCE)

# One thread: the browser's main thread runs frames, fetches and the audio
# callback; decoding is spread over frames (no shared-memory workers, so the
# page needs no cross-origin isolation).
add_compile_definitions(VELLORA_WEB=1)
# Threads::Threads would add -pthread (shared memory); here it is empty.
add_library(Threads::Threads INTERFACE IMPORTED)
add_compile_options(-Wno-unused-command-line-argument)

# Link-time settings for the game (used by src/app).
set(VELLORA_WEB_LINK_OPTIONS
  -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=64MB
  -sMAXIMUM_MEMORY=1GB
  -sFETCH=1
  -sFORCE_FILESYSTEM=1
  -sEXIT_RUNTIME=0
  -sENVIRONMENT=web
  -sMODULARIZE=0
  "-sEXPORTED_RUNTIME_METHODS=['FS','IDBFS','ENV','ccall','UTF8ToString','addRunDependency','removeRunDependency','FS_createPath','FS_createDataFile','FS_createPreloadedFile','FS_unlink']"
  "SHELL:--js-library ${CMAKE_SOURCE_DIR}/src/app/web/web-library.js"
  -lidbfs.js
  ${VELLORA_WEB_DEPS}/lib/libSDL2_image.a
  ${VELLORA_WEB_DEPS}/lib/libpng16.a
  ${VELLORA_WEB_DEPS}/lib/libjpeg.a
  ${VELLORA_WEB_DEPS}/lib/libz.a
  ${VELLORA_WEB_DEPS}/lib/libSDL2_ttf.a
  ${VELLORA_WEB_DEPS}/lib/libfreetype.a)
