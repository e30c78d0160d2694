# Install rules and the Debian package.
#
#   cmake --install build/release --prefix /usr/local
#   cmake --build --preset release --target package     (or: cpack -G DEB in a build tree)

include(GNUInstallDirs)

install(TARGETS pelmora-rss RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual is installed gzipped everywhere, as Debian packages ship man pages;
# gzip -n leaves out the name and time stamp so the package is reproducible.
find_program(PELMORA_GZIP gzip REQUIRED)
set(pelmora_man_src ${PROJECT_SOURCE_DIR}/man/pelmora-rss.1)
set(pelmora_man_gz ${PROJECT_BINARY_DIR}/man/pelmora-rss.1.gz)
add_custom_command(
  OUTPUT ${pelmora_man_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
  COMMAND ${CMAKE_COMMAND} -E copy ${pelmora_man_src} ${PROJECT_BINARY_DIR}/man/pelmora-rss.1
  COMMAND ${PELMORA_GZIP} -9nf ${PROJECT_BINARY_DIR}/man/pelmora-rss.1
  DEPENDS ${pelmora_man_src}
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(manpage ALL DEPENDS ${pelmora_man_gz})
install(FILES ${pelmora_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelmora-rss)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "pelmora-rss scans a directory of Markdown files, reads the YAML front matter of each one and writes an RSS 2.0 feed with one item per file.")
set(CPACK_PACKAGE_CONTACT "Pelmora Maintainers <maintainers@pelmora.example>")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# A cross build's package names the architecture it is built for (the
# toolchain file says which).
if(CMAKE_CROSSCOMPILING AND PELMORA_DEBIAN_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${PELMORA_DEBIAN_ARCH})
endif()

# dpkg-shlibdeps reads the libraries the binary really needs (libyaml, the C and
# C++ runtimes) from the installed packages; without it, or in a cross build
# (it knows only the host's libraries), name them by hand.
find_program(PELMORA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PELMORA_DPKG_SHLIBDEPS AND NOT CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libyaml-0-2, libc6, libstdc++6 (>= 12)")
endif()

# make package_source: the sources only, without build trees or local state.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git" "/build/" "/pelmora\\.xml$")

include(CPack)
