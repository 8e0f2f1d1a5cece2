# SPDX-License-Identifier: MIT
# Builds the Debian package and has lintian judge it: an error or a warning
# fails the test, and so does every informational tag but those kept below.
# Overrides the package carries (with their reasons) are not shown. Skipped
# where lintian is missing.
#
# cmake -DBUILD_DIR=... -DWORK_DIR=... -DCPACK=... -P check_lintian.cmake

cmake_minimum_required(VERSION 3.25)

# Informational tags accepted, with the reason: none so far.
set(keptInfoTags "")

find_program(LINTIAN lintian)
if(NOT LINTIAN)
  message("SKIPPED: lintian (package lintian) is needed")
  return()
endif()

file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CPACK} -G DEB -B ${WORK_DIR} --config ${BUILD_DIR}/CPackConfig.cmake
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB packages ${WORK_DIR}/*.deb)
if(NOT result EQUAL 0 OR NOT packages)
  message(FATAL_ERROR "cpack failed:\n${output}")
endif()

execute_process(COMMAND ${LINTIAN} --display-info --tag-display-limit 0 ${packages}
  RESULT_VARIABLE result OUTPUT_VARIABLE tags ERROR_VARIABLE errors)
# Each tag is a line "X: package...: tag [where]", X its kind (E, W, I, ...).
string(REGEX MATCHALL "(^|\n)[A-Z]: [^:\n]+: [^ \n]+" found "${tags}")
set(unexpected "")
foreach(tag IN LISTS found)
  string(REGEX MATCH "([A-Z]): [^:\n]+: ([^ \n]+)$" tag "${tag}")
  if(NOT CMAKE_MATCH_1 STREQUAL "I" OR NOT CMAKE_MATCH_2 IN_LIST keptInfoTags)
    list(APPEND unexpected "${tag}")
  endif()
endforeach()
if(NOT result EQUAL 0 OR unexpected)
  message(FATAL_ERROR "lintian on ${packages} (exit status ${result}): ${unexpected}\n"
    "${tags}${errors}")
endif()
