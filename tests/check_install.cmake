# Installs the build into a fresh prefix and checks the layout that
# GNUInstallDirs gives: the tool in bin/, its manual page in section 1.
#
# cmake -DBUILD_DIR=... -DWORK_DIR=... -P check_install.cmake

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
list(SORT installed)
# The manual page may be installed compressed or not, as gzip was found.
if(NOT installed MATCHES "^bin/pixsmooth;share/man/man1/pixsmooth\\.1(\\.gz)?$")
  message(FATAL_ERROR "installed files under ${prefix}: ${installed}")
endif()

# The installed tool runs on its own, outside the build tree.
execute_process(COMMAND ${prefix}/bin/pixsmooth OUTPUT_VARIABLE usage RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT usage STREQUAL "Usage: exe picture.tga\n")
  message(FATAL_ERROR "installed pixsmooth printed \"${usage}\" with exit code ${result}")
endif()
