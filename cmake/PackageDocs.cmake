# SPDX-License-Identifier: MIT
# The documents installed into share/doc/pixsmooth, written at configure time
# from LICENSE and CHANGELOG.md so that neither is copied by hand:
#  - copyright: LICENSE in Debian's machine-readable copyright format;
#  - changelog.gz: CHANGELOG.md, the upstream changelog;
#  - changelog.Debian.gz, in the Debian package only: one entry per dated
#    section of CHANGELOG.md, from the project version down. A version without
#    a dated section stops the configuration, so a release cannot go out
#    without its changelog.
#
# Needs PIXSMOOTH_PACKAGE_MAINTAINER and PIXSMOOTH_PACKAGE_RELEASE.

set(PIXSMOOTH_DOC_DIR ${PROJECT_BINARY_DIR}/doc)
set(PIXSMOOTH_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(PIXSMOOTH_CHANGELOG ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PIXSMOOTH_LICENSE} ${PIXSMOOTH_CHANGELOG})

include(${CMAKE_CURRENT_LIST_DIR}/DebianFormat.cmake)

function(pixsmooth_write_copyright)
  file(READ ${PIXSMOOTH_LICENSE} licence)
  if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
    message(FATAL_ERROR "${PIXSMOOTH_LICENSE}: no \"Copyright (c) ...\" line followed by the terms")
  endif()
  set(holders "${CMAKE_MATCH_1}")
  pixsmooth_control_lines("${CMAKE_MATCH_2}" terms)
  # Debian's short name of this licence text is Expat (SPDX calls it MIT).
  pixsmooth_write_if_changed(${PIXSMOOTH_DOC_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${holders}
License: Expat

License: Expat
${terms}
")
endfunction()

function(pixsmooth_write_debian_changelog)
  file(READ ${PIXSMOOTH_CHANGELOG} changelog)
  string(REGEX MATCHALL "\n## \\[[^]\n]+\\] - [^\n]+" releases "${changelog}")
  set(entries "")
  set(entryCount 0)
  set(found FALSE)
  # Every release's date, newest first, for the hour of releases of one day.
  set(dates "")
  foreach(release IN LISTS releases)
    if(release MATCHES "^\n## \\[[^]]+\\] - (.+)$")
      list(APPEND dates "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(index -1)
  foreach(release IN LISTS releases)
    if(NOT release MATCHES "^\n## \\[([^]]+)\\] - (.+)$")
      continue()
    endif()
    set(version "${CMAKE_MATCH_1}")
    set(date "${CMAKE_MATCH_2}")
    math(EXPR index "${index} + 1")
    if(version STREQUAL PROJECT_VERSION)
      set(found TRUE)
      set(revision ${PIXSMOOTH_PACKAGE_RELEASE})
    elseif(NOT found)
      continue() # newer than this build: not released yet
    else()
      set(revision 1)
    endif()
    # Each older release of the same day puts this one an hour later.
    set(hour 0)
    list(LENGTH dates dateCount)
    math(EXPR next "${index} + 1")
    foreach(older RANGE ${next} ${dateCount})
      if(older LESS dateCount)
        list(GET dates ${older} olderDate)
        if(olderDate STREQUAL date)
          math(EXPR hour "${hour} + 1")
        endif()
      endif()
    endforeach()
    pixsmooth_rfc2822_date("${date}" date ${hour})
    math(EXPR entryCount "${entryCount} + 1")
    string(APPEND entries "${PROJECT_NAME} (${version}-${revision}) unstable; urgency=medium

  * Upstream release ${version}; its changes are listed in changelog.gz.

 -- ${PIXSMOOTH_PACKAGE_MAINTAINER}  ${date}

")
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "${PIXSMOOTH_CHANGELOG} has no section \"## [${PROJECT_VERSION}] - "
      "YYYY-MM-DD\" for the project version")
  endif()
  string(STRIP "${entries}" entries)
  pixsmooth_write_if_changed(${PIXSMOOTH_DOC_DIR}/changelog.Debian "${entries}\n")
  set(PIXSMOOTH_DEBIAN_CHANGELOG_ENTRIES ${entryCount} PARENT_SCOPE)
endfunction()

# lintian expects the first package of a program to close its "intent to
# package" bug in Debian's tracker. This package is built upstream and not
# uploaded to Debian, so there is no such bug: the package says so to lintian
# while its changelog has a single entry (an override that no longer applies
# would be reported in turn).
function(pixsmooth_write_lintian_overrides)
  set(overrides ${PIXSMOOTH_DOC_DIR}/lintian-overrides)
  if(PIXSMOOTH_DEBIAN_CHANGELOG_ENTRIES EQUAL 1)
    pixsmooth_write_if_changed(${overrides}
"# Built upstream with CPack, not uploaded to Debian: no ITP bug to close.
${PROJECT_NAME}: initial-upload-closes-no-bugs
")
    install(FILES ${overrides} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
      RENAME ${PROJECT_NAME} COMPONENT debian EXCLUDE_FROM_ALL)
  endif()
endfunction()

pixsmooth_write_copyright()
pixsmooth_write_debian_changelog()
pixsmooth_write_lintian_overrides()
configure_file(${PIXSMOOTH_CHANGELOG} ${PIXSMOOTH_DOC_DIR}/changelog COPYONLY)

# Debian wants changelogs compressed with "gzip -9n" (see the manual page);
# without gzip they are installed as they are.
set(PIXSMOOTH_CHANGELOGS changelog changelog.Debian)
if(PIXSMOOTH_GZIP)
  foreach(name IN LISTS PIXSMOOTH_CHANGELOGS)
    add_custom_command(OUTPUT ${PIXSMOOTH_DOC_DIR}/${name}.gz
      COMMAND ${PIXSMOOTH_GZIP} -9 -n -f -k ${name}
      WORKING_DIRECTORY ${PIXSMOOTH_DOC_DIR}
      DEPENDS ${PIXSMOOTH_DOC_DIR}/${name}
      COMMENT "Compressing ${name}")
  endforeach()
  list(TRANSFORM PIXSMOOTH_CHANGELOGS APPEND .gz)
endif()
list(TRANSFORM PIXSMOOTH_CHANGELOGS PREPEND ${PIXSMOOTH_DOC_DIR}/)
add_custom_target(pixsmooth_changelogs ALL DEPENDS ${PIXSMOOTH_CHANGELOGS})
list(GET PIXSMOOTH_CHANGELOGS 0 upstreamChangelog)
list(GET PIXSMOOTH_CHANGELOGS 1 debianChangelog)

install(FILES ${PIXSMOOTH_DOC_DIR}/copyright ${upstreamChangelog}
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# A component outside the default installation: cmake --install leaves it out,
# the package takes it in (CPACK_COMPONENTS_ALL).
install(FILES ${debianChangelog} DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT debian EXCLUDE_FROM_ALL)
