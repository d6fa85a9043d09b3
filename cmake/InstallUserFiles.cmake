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

# ExecStart names the installed executable. systemd takes its path as it
# stands but for % (a specifier, written %%) and quoting (a path with blanks
# is quoted); it refuses quotes, backslashes and control characters there
# however they are escaped, so such a prefix is refused here, before anything
# of the unit is written.
set(executable "${CMAKE_INSTALL_PREFIX}/${TARNWICK_BINDIR}/tarnwick")
set(refused "\"" "'" "\\")
foreach(code RANGE 1 31)
  string(ASCII ${code} control)
  list(APPEND refused "${control}")
endforeach()
string(ASCII 127 control)
list(APPEND refused "${control}")
set(refused_found FALSE)
foreach(character IN LISTS refused)
  string(FIND "${executable}" "${character}" at)
  if(at GREATER -1)
    set(refused_found TRUE)
  endif()
endforeach()
if(refused_found)
  message(FATAL_ERROR "Cannot install the systemd user unit: systemd does not accept quotes, backslashes or "
    "control characters in the path of the program it starts, and the executable would be\n  ${executable}\n"
    "Choose an install prefix without them (cmake --install BUILD --prefix PATH).")
endif()
string(REPLACE "%" "%%" executable "${executable}")
if(executable MATCHES " ")
  set(executable "\"${executable}\"")
endif()
file(READ "${TARNWICK_SOURCE_DIR}/data/systemd/tarnwick.service.in" unit)
string(REPLACE "@bindir@/tarnwick" "${executable}" unit "${unit}")
# Written where it is installed, not into the build tree: whoever installs
# may not be able to write there.
set(unit_file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/systemd/user/tarnwick.service")
message(STATUS "Installing: ${unit_file}")
file(WRITE "${unit_file}" "${unit}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${unit_file}")
