# SPDX-License-Identifier: MIT
# For the check scripts: installs the build in BUILD_DIR into a fresh
# `prefix`, failing the check when that fails.
function(install_build_into prefix)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed:\n${output}")
  endif()
endfunction()
