# SPDX-License-Identifier: MIT
# Installation (cmake --install) and the Debian package (cpack -G DEB).
# The project version is the only version: the package and the installed
# manual page both take it from project().

include(GNUInstallDirs)

install(TARGETS pixsmooth RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (--strip, and the package) also drops the .comment section,
# the compilers' version strings, as Debian's own packages do.
if(CMAKE_STRIP)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/pixsmooth\")
  endif()")
endif()

# docs/pixsmooth.1 leaves the version out of its title line so that it cannot
# fall behind; the installed copy gets "pixsmooth VERSION" as its source field.
set(PIXSMOOTH_MANUAL_SOURCE ${PROJECT_SOURCE_DIR}/docs/pixsmooth.1)
set(PIXSMOOTH_MANUAL_PAGE ${PROJECT_BINARY_DIR}/man/pixsmooth.1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PIXSMOOTH_MANUAL_SOURCE})
file(READ ${PIXSMOOTH_MANUAL_SOURCE} manualSource)
string(REGEX REPLACE "(\n\\.TH [^\n]*)\"pixsmooth\"" "\\1\"pixsmooth ${PROJECT_VERSION}\""
  manualPage "${manualSource}")
if(manualPage STREQUAL manualSource)
  message(FATAL_ERROR "${PIXSMOOTH_MANUAL_SOURCE}: the .TH line needs the source field \"pixsmooth\"")
endif()
# Rewritten only when it changes, so a reconfigure does not rebuild what depends on it.
if(EXISTS ${PIXSMOOTH_MANUAL_PAGE})
  file(READ ${PIXSMOOTH_MANUAL_PAGE} previousManualPage)
endif()
if(NOT "${manualPage}" STREQUAL "${previousManualPage}")
  file(WRITE ${PIXSMOOTH_MANUAL_PAGE} "${manualPage}")
endif()

# Debian installs manual pages compressed with "gzip -9n" (-n keeps the name
# and time out, so the same page always gives the same bytes); without gzip
# the page is installed as it is, which man reads as well.
find_program(PIXSMOOTH_GZIP gzip)
if(PIXSMOOTH_GZIP)
  add_custom_command(OUTPUT ${PIXSMOOTH_MANUAL_PAGE}.gz
    COMMAND ${PIXSMOOTH_GZIP} -9 -n -f -k pixsmooth.1
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/man
    DEPENDS ${PIXSMOOTH_MANUAL_PAGE}
    COMMENT "Compressing the manual page")
  add_custom_target(pixsmooth_manual_page ALL DEPENDS ${PIXSMOOTH_MANUAL_PAGE}.gz)
  set(PIXSMOOTH_INSTALLED_MANUAL_PAGE ${PIXSMOOTH_MANUAL_PAGE}.gz)
else()
  set(PIXSMOOTH_INSTALLED_MANUAL_PAGE ${PIXSMOOTH_MANUAL_PAGE})
endif()
install(FILES ${PIXSMOOTH_INSTALLED_MANUAL_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(PIXSMOOTH_PACKAGE_MAINTAINER
  "pixsmooth maintainers <maintainers@users.noreply.c-seed-8aa4545d.example>"
  CACHE STRING "Maintainer field of the Debian package: name <email>")
set(PIXSMOOTH_PACKAGE_RELEASE 1)

# The licence and the changelogs
include(${CMAKE_CURRENT_LIST_DIR}/PackageDocs.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pixsmooth)
set(CPACK_PACKAGE_CONTACT "${PIXSMOOTH_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "smoothing filter for palette-based pixel art")
# Debian shows the long description as it stands: its lines are kept short here.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "pixsmooth smooths the staircase edges of palette-based pixel art: every"
  "inner pixel of a picture of at most 256 colours is blended from the"
  "colours of its 3x3 neighbourhood through a table of weighted pattern"
  "rules, with five weight presets to choose from."
  ""
  "It reads PNG files of every colour type and TGA files of every common"
  "kind, keeps their transparency, and filters single pictures, whole"
  "folders of them or a picture on standard input, writing PNG or TGA"
  "files into any folder."
  ""
  "Its classic run, with one argument and no option, reads an uncompressed"
  "24-bit TGA picture and writes it as loaded and filtered as 32-bit TGA"
  "files into the folder result/ of the current directory."
  ""
  "Pictures doubled in width are recognised and filtered in pairs of"
  "pixels.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${PIXSMOOTH_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (package dpkg-dev), which needs file, finds the packages of
# the libraries the tool links, with their least versions. Without them the
# package still builds and names the same packages without versions; the
# package test keeps this list in step with what dpkg-shlibdeps finds.
set(CPACK_PIXSMOOTH_UNVERSIONED_DEPENDS "libc6, libgcc-s1, libspng0, libstdc++6")
find_program(PIXSMOOTH_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(PIXSMOOTH_FILE file)
if(PIXSMOOTH_DPKG_SHLIBDEPS AND PIXSMOOTH_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_PIXSMOOTH_UNVERSIONED_DEPENDS}")
  message(STATUS "dpkg-shlibdeps or file not found: the Debian package's dependencies "
    "get no versions (packages dpkg-dev and file)")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The package is made of the components in CPACK_COMPONENTS_ALL, which include
# the Debian-only one that plain installs leave out. The DEB generator, making
# a single package, would ignore that list and take every default component:
# each is named for it here.
list(APPEND CPACK_COMPONENTS_ALL Unspecified debian)
list(REMOVE_DUPLICATES CPACK_COMPONENTS_ALL)
set(CPACK_INSTALL_CMAKE_PROJECTS "")
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${PROJECT_BINARY_DIR} ${PROJECT_NAME} ${component} /)
endforeach()
include(CPack)
