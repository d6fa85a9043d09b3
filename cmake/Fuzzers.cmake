# The fuzz targets, built with clang in their own tree (build/fuzz) from the
# same source lists as the product, so that they follow every source the
# layers gain. On by default where clang and libFuzzer are installed; the
# step runs at every build (an up-to-date tree costs one ninja check).

find_program(TARNWICK_CLANGXX NAMES clang++ clang++-14)
set(fuzzers_default OFF)
if(TARNWICK_CLANGXX)
  execute_process(COMMAND ${TARNWICK_CLANGXX} -print-file-name=libclang_rt.fuzzer-x86_64.a
    OUTPUT_VARIABLE fuzzer_runtime OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(EXISTS "${fuzzer_runtime}")
    set(fuzzers_default ON)
  endif()
endif()
option(TARNWICK_FUZZERS "Build the fuzz targets (clang, libFuzzer) in build/fuzz" ${fuzzers_default})

if(TARNWICK_FUZZERS)
  include(ExternalProject)
  ExternalProject_Add(tarnwick_fuzzers
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz
    CMAKE_ARGS -DTARNWICK_FUZZ=ON -DCMAKE_CXX_COMPILER=${TARNWICK_CLANGXX} -DCMAKE_BUILD_TYPE=Fuzz
      "-DCMAKE_CXX_FLAGS_FUZZ=-O1 -g" -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON)
  set(TARNWICK_FUZZ_BIN ${CMAKE_BINARY_DIR}/fuzz/bin)
endif()
