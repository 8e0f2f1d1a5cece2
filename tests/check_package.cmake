# SPDX-License-Identifier: MIT
# Builds the Debian package from the finished build and checks what it holds
# and declares. Skipped where the Debian tools are missing.
#
# cmake -DBUILD_DIR=... -DWORK_DIR=... -DCPACK=... -DVERSION=... -P check_package.cmake

find_program(DPKG_DEB dpkg-deb)
include(${BUILD_DIR}/CPackConfig.cmake)
if(NOT DPKG_DEB OR NOT CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
  message("SKIPPED: dpkg-deb, dpkg-shlibdeps and file (packages dpkg-dev and file) are "
    "needed when the build is configured")
  return()
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
    ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed:\n${output}${errors}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

function(expect text pattern what)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${what}: no match for ${pattern} in\n${text}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
run(${CPACK} -G DEB -B ${WORK_DIR} --config ${BUILD_DIR}/CPackConfig.cmake)
file(GLOB packages ${WORK_DIR}/*.deb)
list(LENGTH packages packageCount)
if(NOT packageCount EQUAL 1)
  message(FATAL_ERROR "expected one package in ${WORK_DIR}, found: ${packages}")
endif()

run(${DPKG_DEB} --contents ${packages})
set(contents "${output}")
expect("${contents}" "-rwxr-xr-x root/root [^\n]* \\./usr/bin/pixsmooth\n" "contents")
expect("${contents}"
  "-rw-r--r-- root/root [^\n]* \\./usr/share/bash-completion/completions/pixsmooth\n" "contents")
expect("${contents}" "-rw-r--r-- root/root [^\n]* \\./usr/share/man/man1/pixsmooth\\.1(\\.gz)?\n"
  "contents")
# The package is the tool: the library and its headers stay out.
if(contents MATCHES "\\./usr/(include|lib)/")
  message(FATAL_ERROR "the package holds the library:\n${contents}")
endif()
foreach(document copyright changelog\\.gz changelog\\.Debian\\.gz)
  expect("${contents}" "-rw-r--r-- root/root [^\n]* \\./usr/share/doc/pixsmooth/${document}\n"
    "contents")
endforeach()

string(REPLACE "." "\\." versionPattern "${VERSION}")
foreach(field Package Version Maintainer Description Depends)
  run(${DPKG_DEB} --field ${packages} ${field})
  set(${field} "${output}")
endforeach()
expect("${Package}" "^pixsmooth\n$" "Package")
expect("${Version}" "^${versionPattern}-1\n$" "Version")
expect("${Maintainer}" "^[^<\n]+ <[^@>\n]+@[^>\n]+>\n$" "Maintainer")
# A one-line summary, then the long description on indented lines.
expect("${Description}" "^[^\n]+\n [^\n]+\n" "Description")
# Filled in by dpkg-shlibdeps from the libraries the binary links.
expect("${Depends}" "(^|, )libc6 \\(>= [^)]+\\)" "Depends")
expect("${Depends}" "(^|, )libstdc\\+\\+6 \\(>= [^)]+\\)" "Depends")
# The same packages as the build names, without versions, where dpkg-shlibdeps
# is missing.
string(REGEX REPLACE " \\([^)]*\\)" "" dependsNames "${Depends}")
if(NOT dependsNames STREQUAL "${CPACK_PIXSMOOTH_UNVERSIONED_DEPENDS}\n")
  message(FATAL_ERROR "dpkg-shlibdeps found ${Depends}; cmake/Packaging.cmake names "
    "\"${CPACK_PIXSMOOTH_UNVERSIONED_DEPENDS}\" for builds without it")
endif()

# The packaged binary is stripped: it must still run.
run(${DPKG_DEB} --extract ${packages} ${WORK_DIR}/root)
run(${WORK_DIR}/root/usr/bin/pixsmooth)
expect("${output}" "^Usage: exe picture\\.tga\n$" "packaged pixsmooth")

# The Debian changelog's latest entry is this version.
run(gzip -d -c ${WORK_DIR}/root/usr/share/doc/pixsmooth/changelog.Debian.gz)
expect("${output}" "^pixsmooth \\(${versionPattern}-1\\) " "changelog.Debian")
