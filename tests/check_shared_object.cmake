# SPDX-License-Identifier: MIT
# Configures and builds the library alone without hardening in a scratch
# folder, installs it, and links it into a shared object as a plugin or a
# language binding would (tests/shared_object/), which a program then loads
# and calls: the archive's code is position-independent whatever the
# hardening setting.
#
# cmake -DSOURCE_DIR=... -DWORK_DIR=... -DCOMPILER=... -P check_shared_object.cmake
# (CMAKE_BUILD_PARALLEL_LEVEL in the environment limits the build's jobs.)
#
# As in check_build_without_gtest.cmake, the configuration starts from an
# empty cache every time and the build keeps the objects of the last run.

set(build ${WORK_DIR}/build)
set(prefix ${WORK_DIR}/prefix)
set(plugin ${WORK_DIR}/plugin)
file(REMOVE_RECURSE ${prefix} ${plugin})
file(REMOVE ${build}/CMakeCache.txt)

include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

run("configuring without hardening" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G Ninja
  -DCMAKE_BUILD_TYPE=Release -DPIXSMOOTH_HARDENING=OFF -DPIXSMOOTH_BUILD_TESTS=OFF
  -DCMAKE_CXX_COMPILER=${COMPILER})
run("building the library" ${CMAKE_COMMAND} --build ${build} --target pixsmooth_core)
run("installing the library" ${CMAKE_COMMAND} --install ${build} --prefix ${prefix}
  --component Development)

run("configuring the shared object" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/shared_object
  -B ${plugin} -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_CXX_COMPILER=${COMPILER})
run("linking the library into a shared object" ${CMAKE_COMMAND} --build ${plugin})
run("loading the shared object" ${plugin}/host ${plugin}/plugin.so)
# The staircase's pixel on the diagonal, as tests/check_install.cmake works
# it out: 255 * 82 / 100.
if(NOT output STREQUAL "209\n")
  message(FATAL_ERROR "the shared object's call gave \"${output}\", not 209")
endif()
