# Shared build rules: strict warnings, Qt's strict string macros, one helper per
# kind of target.

set(TARNWICK_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)

function(tarnwick_strict target)
  target_compile_options(${target} PRIVATE ${TARNWICK_WARNINGS})
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS QT_NO_CONTEXTLESS_CONNECT
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
  # Product code spells out every conversion from bytes to text; tests may use
  # plain literals for readability.
  if(NOT ARG_TEST)
    target_compile_definitions(${target} PRIVATE
      QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING)
  endif()
endfunction()

# tarnwick_layer(NAME SOURCES... LINKS...): one shared library per layer, linked
# with --no-undefined so that a layer using code it does not depend on fails to link.
function(tarnwick_layer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  if(TARNWICK_FUZZ)
    # Instrumented static layers for the fuzz targets: the sanitizer's
    # runtime lives in the executable, so shared ones could not link alone.
    # Only the layers a target links are built.
    add_library(${name} STATIC EXCLUDE_FROM_ALL ${ARG_SOURCES})
    tarnwick_strict(${name})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
    return()
  endif()
  add_library(${name} SHARED ${ARG_SOURCES})
  tarnwick_strict(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  target_link_options(${name} PRIVATE -Wl,--no-undefined -Wl,--as-needed)
  install(TARGETS ${name} LIBRARY DESTINATION ${TARNWICK_LIBDIR})
endfunction()

# tarnwick_add_test(FILE [LINKS...]): one CTest executable per test file.
function(tarnwick_add_test file)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LINKS;ENV;LABELS" ${ARGN})
  get_filename_component(name ${file} NAME_WE)
  add_executable(${name} ${file})
  set(ARG_TEST ON)
  tarnwick_strict(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE Qt6::Test Qt6::Network Qt6::Gui ${ARG_LINKS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TARNWICK_BIN=${CMAKE_BINARY_DIR}/bin;TARNWICK_SOURCE=${PROJECT_SOURCE_DIR};${ARG_ENV}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()
