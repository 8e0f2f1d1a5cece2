# SPDX-License-Identifier: MIT
# Builds the Debian package and has lintian judge it: every tag it shows, down
# to the informational ones, fails the test. Overrides the package carries
# (with their reasons) are not shown. Skipped where lintian is missing.
#
# cmake -DBUILD_DIR=... -DWORK_DIR=... -DCPACK=... -P check_lintian.cmake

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
# Each tag is a line "X: package...: tag [where]".
if(NOT result EQUAL 0 OR tags MATCHES "(^|\n)[A-Z]: ")
  message(FATAL_ERROR "lintian on ${packages} (exit status ${result}):\n${tags}${errors}")
endif()
