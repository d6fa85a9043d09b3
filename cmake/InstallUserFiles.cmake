# Run by `cmake --install` and CPack: the zsh completion and the systemd user
# unit, which depend on the prefix installed to.

# Debian's zsh reads packaged completions from vendor-completions and local
# ones from site-functions (on its default fpath under /usr/local).
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(zsh_folder vendor-completions)
else()
  set(zsh_folder site-functions)
endif()
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${TARNWICK_DATADIR}/zsh/${zsh_folder}"
  TYPE FILE FILES "${TARNWICK_SOURCE_DIR}/data/completions/_brell")

# ExecStart names the installed executable. systemd expands % and $ in it,
# and a path with blanks, quotes or backslashes must be quoted.
set(executable "${CMAKE_INSTALL_PREFIX}/${TARNWICK_BINDIR}/tarnwick")
string(REPLACE "%" "%%" executable "${executable}")
string(REPLACE "$" "$$" executable "${executable}")
if(executable MATCHES "[ \t\"'\\\\]")
  string(REPLACE "\\" "\\\\" executable "${executable}")
  string(REPLACE "\"" "\\\"" executable "${executable}")
  set(executable "\"${executable}\"")
endif()
file(READ "${TARNWICK_SOURCE_DIR}/data/systemd/tarnwick.service.in" unit)
string(REPLACE "@bindir@/tarnwick" "${executable}" unit "${unit}")
file(WRITE "${TARNWICK_BINARY_DIR}/package/tarnwick.service" "${unit}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/user"
  TYPE FILE FILES "${TARNWICK_BINARY_DIR}/package/tarnwick.service")
