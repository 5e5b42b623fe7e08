# The fuzz targets build with clang as a project of their own (fuzz/); each
# runs a few seconds on its seed corpus as a test. Skipped without clang and
# in the sanitizer build (the targets carry their own sanitizers).
option(VELLORA_FUZZ "Build the fuzz targets with clang and run each briefly as a test" ON)
if(VELLORA_TESTS AND VELLORA_FUZZ AND NOT VELLORA_SANITIZE)
  find_program(VELLORA_CLANGXX NAMES clang++ clang++-14)
  find_program(VELLORA_CLANG NAMES clang clang-14)
  if(VELLORA_CLANGXX AND VELLORA_CLANG)
    include(ExternalProject)
    set(fuzz_bin ${CMAKE_BINARY_DIR}/fuzz)
    set(fuzz_args -G ${CMAKE_GENERATOR} -DCMAKE_CXX_COMPILER=${VELLORA_CLANGXX} -DCMAKE_C_COMPILER=${VELLORA_CLANG}
                  -DCMAKE_BUILD_TYPE=RelWithDebInfo)
    if(CMAKE_CXX_COMPILER_LAUNCHER)
      list(APPEND fuzz_args -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
    endif()
    # Two jobs: the outer build runs beside it on a shared machine.
    ExternalProject_Add(fuzzers
      SOURCE_DIR ${CMAKE_SOURCE_DIR}/fuzz
      BINARY_DIR ${fuzz_bin}
      CMAKE_ARGS ${fuzz_args}
      BUILD_COMMAND ${CMAKE_COMMAND} --build ${fuzz_bin} -j 2
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON)
    foreach(t promo_list news_feed beat_map puzzle_level saved_values picture song)
      # New inputs go to the build folder; the seeds in the tree stay as they are.
      file(MAKE_DIRECTORY ${fuzz_bin}/found/${t})
      add_test(NAME Fuzz.${t}
        COMMAND ${fuzz_bin}/fuzz_${t} -max_total_time=3 -rss_limit_mb=1024 -print_final_stats=0
                ${fuzz_bin}/found/${t} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${t})
      set_tests_properties(Fuzz.${t} PROPERTIES TIMEOUT 120)
    endforeach()
  else()
    message(STATUS "clang not found: the fuzz targets are not built")
  endif()
endif()
