# Checks of the tree and the package that `make test` runs beside the tests.

# The Debian package, built by CPack into a folder of its own (away from the
# one `make package` writes) and checked as `make package` checks it.
set(package_dir ${CMAKE_BINARY_DIR}/package-check)
add_test(NAME PackageCheck COMMAND sh -c
  "rm -rf \"$1\" && \"$2\" -G DEB -B \"$1\" >/dev/null && \"$3\" \"$1\"/tarnwick_*.deb"
  sh ${package_dir} ${CMAKE_CPACK_COMMAND} ${PROJECT_SOURCE_DIR}/scripts/check-package
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(PackageCheck PROPERTIES TIMEOUT 300 LABELS check)

# Every shell script: bash -n and ShellCheck.
add_test(NAME ShellScriptsCheck COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-shell)
# Every C++ file as .clang-format says (`make format` formats them).
add_test(NAME FormatCheck COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-format)
set_tests_properties(ShellScriptsCheck FormatCheck PROPERTIES TIMEOUT 120 LABELS check)
