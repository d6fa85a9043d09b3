# `make package`: a Debian package built by CPack from the install rules.
# Dependencies come from two places: dpkg-shlibdeps finds what the linker
# sees; what is loaded at run time (QML modules, the xcb platform plugin, the
# SVG image plugin, and the keyring, sound and ALSA libraries opened at first
# use) and the outside files the application uses (the icon font, pkexec,
# the sound theme) are listed by hand below.

set(TARNWICK_RUNTIME_DEPENDS
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qt6-qpa-plugins libqt6svg6 libsecret-1-0 libcanberra0 libasound2
  fonts-material-design-icons-iconfont "pkexec | policykit-1" sound-theme-freedesktop)
list(JOIN TARNWICK_RUNTIME_DEPENDS ", " TARNWICK_RUNTIME_DEPENDS)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Tarnwick developers <dev@tarnwick.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live status of your builds and coding agents at the top of the screen")
# CPack puts the summary first and this text below it.
set(CPACK_PACKAGE_DESCRIPTION "Tarnwick shows the event that matters most right now in a small black
shape at the top centre of the screen: a build, a test run, a coding agent
that works or waits for permission, a CI run, a dev server. Anything on the
machine reports to it over a small HTTP API on 127.0.0.1, and the brell
command line sends events, runs commands live and connects the coding agents.")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The private libraries in lib/tarnwick are found through the executable's RUNPATH.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${TARNWICK_RUNTIME_DEPENDS}")
# Titles come from commit messages, prompts and branch names: without a colour
# emoji font and a CJK font a default desktop draws their characters as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji, fonts-noto-cjk")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# What Debian asks of every package: a copyright file and a compressed changelog.
set(TARNWICK_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/tarnwick)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/data/package/changelog > ${CMAKE_BINARY_DIR}/package/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/data/package/changelog VERBATIM)
add_custom_target(tarnwick_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/package/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/data/package/copyright ${CMAKE_BINARY_DIR}/package/changelog.gz
  DESTINATION ${TARNWICK_DOCDIR})

include(CPack)
