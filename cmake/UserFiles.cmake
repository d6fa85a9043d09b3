# Files for the shells and for systemd: completions and the user service.
# The service names the installed executable and zsh's folder depends on the
# prefix, so those two are placed at install time (cmake/InstallUserFiles.cmake),
# when the prefix (CPack's /usr, or the one given to cmake --install) is known.

set(TARNWICK_COMPLETIONS ${PROJECT_SOURCE_DIR}/data/completions)
install(FILES ${TARNWICK_COMPLETIONS}/brell.bash RENAME brell
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${TARNWICK_COMPLETIONS}/brell.fish
  DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

install(CODE "
  set(TARNWICK_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
  set(TARNWICK_BINARY_DIR \"${CMAKE_BINARY_DIR}\")
  set(TARNWICK_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(TARNWICK_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/InstallUserFiles.cmake)
