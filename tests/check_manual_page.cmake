# SPDX-License-Identifier: MIT
# The manual page must format without a single warning and give whatis a
# proper NAME line. Skipped where groff is missing.
#
# cmake -DPAGE=... -P check_manual_page.cmake

find_program(GROFF groff)
if(NOT GROFF)
  message("SKIPPED: groff (package groff-base) is needed")
  return()
endif()

# -ww turns on every warning; -z formats without printing the page.
execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z ${PAGE}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE warnings)
if(NOT result EQUAL 0 OR NOT "${output}${warnings}" STREQUAL "")
  message(FATAL_ERROR "groff on ${PAGE} (exit code ${result}):\n${output}${warnings}")
endif()

find_program(LEXGROG lexgrog)
if(LEXGROG)
  execute_process(COMMAND ${LEXGROG} ${PAGE} RESULT_VARIABLE result OUTPUT_VARIABLE whatis)
  if(NOT result EQUAL 0 OR NOT whatis MATCHES ": \"pixsmooth - [^\"]+\"\n$")
    message(FATAL_ERROR "lexgrog on ${PAGE} (exit code ${result}): ${whatis}")
  endif()
endif()
