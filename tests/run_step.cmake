# SPDX-License-Identifier: MIT
# run(WHAT COMMAND...): runs a step of a check script, stops the script with
# the step's output when it fails, and leaves the output in `output`.

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (exit status ${result}):\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()
