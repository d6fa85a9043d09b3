# The GNOME Shell extension (data/gnome-shell): one core, wrapped for the
# shell's way of loading extensions, legacy scripts (GNOME 43 and 44) or ES
# modules (45 and later). Both are made in the build tree, under
# share/gnome-shell/extensions-<kind>/<uuid>; the one for the shell found at
# configure time (or TARNWICK_GNOME_SHELL) is also share/gnome-shell/extensions/<uuid>,
# which Settings offers to copy in a build-tree run, and is installed where
# GNOME looks for system extensions.

set(TARNWICK_EXTENSION_UUID "tarnwick@tarnwick.dev")
set(TARNWICK_EXTENSION_VERSION 1)

set(_shell_kind legacy)
find_program(GNOME_SHELL_PROGRAM gnome-shell)
if(GNOME_SHELL_PROGRAM)
  execute_process(COMMAND ${GNOME_SHELL_PROGRAM} --version OUTPUT_VARIABLE _shell_version
    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(_shell_version MATCHES "GNOME Shell ([0-9]+)" AND CMAKE_MATCH_1 GREATER_EQUAL 45)
    set(_shell_kind modules)
  endif()
endif()
set(TARNWICK_GNOME_SHELL ${_shell_kind} CACHE STRING
  "The GNOME Shell extension to install: legacy (GNOME 43 and 44) or modules (45 and later)")
set_property(CACHE TARNWICK_GNOME_SHELL PROPERTY STRINGS legacy modules)

set(_extension_source ${PROJECT_SOURCE_DIR}/data/gnome-shell)
file(READ ${_extension_source}/core.js TARNWICK_CORE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${_extension_source}/core.js ${_extension_source}/legacy.js ${_extension_source}/module.js
  ${_extension_source}/metadata.json.in)

foreach(kind legacy modules)
  if(kind STREQUAL legacy)
    set(TARNWICK_SHELL_VERSIONS "\"43\", \"44\"")
    set(_entry legacy.js)
  else()
    set(TARNWICK_SHELL_VERSIONS "\"45\", \"46\", \"47\", \"48\"")
    set(_entry module.js)
  endif()
  set(_dir ${CMAKE_BINARY_DIR}/share/gnome-shell/extensions-${kind}/${TARNWICK_EXTENSION_UUID})
  configure_file(${_extension_source}/${_entry} ${_dir}/extension.js @ONLY)
  configure_file(${_extension_source}/metadata.json.in ${_dir}/metadata.json @ONLY)
  if(kind STREQUAL TARNWICK_GNOME_SHELL)
    set(_chosen ${_dir})
  endif()
endforeach()

set(_extension_dir ${CMAKE_BINARY_DIR}/share/gnome-shell/extensions/${TARNWICK_EXTENSION_UUID})
file(MAKE_DIRECTORY ${_extension_dir})
foreach(file extension.js metadata.json)
  configure_file(${_chosen}/${file} ${_extension_dir}/${file} COPYONLY)
endforeach()
install(FILES ${_extension_dir}/extension.js ${_extension_dir}/metadata.json
  DESTINATION ${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions/${TARNWICK_EXTENSION_UUID})
