# Install rules and the Debian package.
#
#   cmake --install build/release --prefix /usr/local
#   cmake --build --preset release --target package     (or: cpack -G DEB in a build tree)

include(GNUInstallDirs)

# Directories the install creates get 0755 whatever the umask, so that the
# package does not depend on who built it; so do those CPack makes for the
# package's tree (usr/ and the rest of the path to each file).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

install(TARGETS pelmora-rss RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual shows the settings this program is built with: the template
# man/pelmora-rss.1.in with their values filled in, as written in the cache.
include(${CMAKE_CURRENT_LIST_DIR}/roff_text.cmake)
foreach(setting IN LISTS pelmora_settings)
  pelmora_roff_text(PELMORA_${setting}_ROFF "${PELMORA_${setting}}")
endforeach()
set(pelmora_man ${PROJECT_BINARY_DIR}/man/pelmora-rss.1)
configure_file(${PROJECT_SOURCE_DIR}/man/pelmora-rss.1.in ${pelmora_man} @ONLY)

# The manual is installed gzipped everywhere, as Debian packages ship man pages;
# gzip -n leaves out the name and time stamp so the package is reproducible.
find_program(PELMORA_GZIP gzip REQUIRED)
set(pelmora_man_gz ${PROJECT_BINARY_DIR}/man/gz/pelmora-rss.1.gz)
add_custom_command(
  OUTPUT ${pelmora_man_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man/gz
  COMMAND ${CMAKE_COMMAND} -E copy ${pelmora_man} ${PROJECT_BINARY_DIR}/man/gz/pelmora-rss.1
  COMMAND ${PELMORA_GZIP} -9nf ${PROJECT_BINARY_DIR}/man/gz/pelmora-rss.1
  DEPENDS ${pelmora_man}
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(manpage ALL DEPENDS ${pelmora_man_gz})
install(FILES ${pelmora_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Who ships the package and where its home is: the Maintainer and Homepage
# fields of the Debian package (and the signature of its changelog). An
# empty homepage leaves the field out.
set(PELMORA_PACKAGE_MAINTAINER "Pelmora Maintainers <maintainers@pelmora.example>" CACHE STRING
  "The package's maintainer: a name and an e-mail address in angle brackets")
set(PELMORA_PACKAGE_HOMEPAGE "" CACHE STRING "The package's home page (may be empty)")
set(CPACK_PACKAGE_CONTACT "${PELMORA_PACKAGE_MAINTAINER}")
if(NOT PELMORA_PACKAGE_HOMEPAGE STREQUAL "")
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PELMORA_PACKAGE_HOMEPAGE}")
endif()

# The documentation directory holds the licence as a machine-readable
# copyright file and the news as a Debian changelog, the names and formats
# Debian expects.
set(pelmora_news_gz ${PROJECT_BINARY_DIR}/doc/changelog.gz)
add_custom_command(
  OUTPUT ${pelmora_news_gz}
  COMMAND ${CMAKE_COMMAND} -DNEWS=${PROJECT_SOURCE_DIR}/NEWS.md -DOUTPUT=${PROJECT_BINARY_DIR}/doc/changelog
          -DPACKAGE=${PROJECT_NAME} -DMAINTAINER=${CPACK_PACKAGE_CONTACT}
          -P ${PROJECT_SOURCE_DIR}/cmake/news_changelog.cmake
  COMMAND ${PELMORA_GZIP} -9nf ${PROJECT_BINARY_DIR}/doc/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/NEWS.md ${PROJECT_SOURCE_DIR}/cmake/news_changelog.cmake
  COMMENT "Writing the changelog"
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${pelmora_news_gz})

# Debian's copyright format: the licence text follows the License: line, each
# line indented by one space and an empty line written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE pelmora_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" pelmora_holder "${pelmora_license}")
set(pelmora_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" pelmora_license_body "${pelmora_license}")
string(STRIP "${pelmora_license_body}" pelmora_license_body)
string(REPLACE "\n\n" "\n.\n" pelmora_license_body "${pelmora_license_body}")
string(REPLACE "\n" "\n " pelmora_license_body "${pelmora_license_body}")
set(pelmora_copyright ${PROJECT_BINARY_DIR}/doc/copyright)
file(CONFIGURE OUTPUT ${pelmora_copyright} CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${pelmora_holder}
License: Expat
 ${pelmora_license_body}
")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
install(FILES ${pelmora_news_gz} ${pelmora_copyright} DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The documentation directory is this package's own: made under a umask such
# as 077 it would be 0700, and its files unreadable to other users.
install(CODE "file(CHMOD \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\"
  PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})")

# CPack gets the values exactly as they are set here: the backslashes of the
# regular expressions below reach it unchanged.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelmora-rss)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Debian wants the lines of the long description under 80 characters. The
# package names the publication it is built for, its title on one line
# (the escapes of a line break or tab read as a space).
string(ASCII 1 pelmora_backslash_mark)
string(REPLACE "\\\\" "${pelmora_backslash_mark}" pelmora_package_title "${PELMORA_CHANNEL_TITLE}")
string(REGEX REPLACE "\\\\[ntr]" " " pelmora_package_title "${pelmora_package_title}")
string(REPLACE "${pelmora_backslash_mark}" "\\" pelmora_package_title "${pelmora_package_title}")
set(CPACK_PACKAGE_DESCRIPTION
    "pelmora-rss scans a directory of Markdown files, reads the YAML front matter\nof each one and writes an RSS 2.0 feed with one item per file.\nThis build writes the feed of the publication ${pelmora_package_title},\nat ${PELMORA_BASE_URL}/pelmora/.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_tree_modes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_member_modes.cmake)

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

# The release archive of a static build (make archive, or any build of the
# static preset): the program, its manual, LICENSE and NEWS.md in one
# directory, with a SHA-256 checksum file beside it, the same bytes from
# every build of the same sources.
if(PELMORA_STATIC)
  find_program(PELMORA_TAR tar REQUIRED)
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" pelmora_platform)
  set(pelmora_archive_name ${PROJECT_NAME}-${PROJECT_VERSION}-${pelmora_platform})
  set(pelmora_archive ${PROJECT_BINARY_DIR}/${pelmora_archive_name}.tar.gz)
  add_custom_command(
    OUTPUT ${pelmora_archive} ${pelmora_archive}.sha256
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:pelmora-rss> -DMANUAL=${pelmora_man}
            -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE -DNEWS=${PROJECT_SOURCE_DIR}/NEWS.md
            -DNAME=${pelmora_archive_name} -DOUTPUT_DIR=${PROJECT_BINARY_DIR}
            -DTAR=${PELMORA_TAR} -DGZIP=${PELMORA_GZIP} -DSTRIP=${CMAKE_STRIP}
            -P ${PROJECT_SOURCE_DIR}/cmake/release_archive.cmake
    DEPENDS pelmora-rss ${pelmora_man} ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NEWS.md
            ${PROJECT_SOURCE_DIR}/cmake/release_archive.cmake
    COMMENT "Writing the release archive ${pelmora_archive_name}.tar.gz"
    VERBATIM)
  add_custom_target(archive ALL DEPENDS ${pelmora_archive} ${pelmora_archive}.sha256)
endif()
