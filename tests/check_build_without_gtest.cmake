# SPDX-License-Identifier: MIT
# Configures and builds the release preset in a scratch folder with GoogleTest
# hidden from CMake, as on a machine that has only CMake, Ninja and a compiler:
# the configuration says the tests are left out, and the tool builds, filters
# the example and installs.
#
# cmake -DSOURCE_DIR=... -DWORK_DIR=... -P check_build_without_gtest.cmake
# (CMAKE_BUILD_PARALLEL_LEVEL in the environment limits the build's jobs.)
#
# The configuration starts from an empty cache every time; the build keeps
# the objects of the last run, which Ninja rebuilds where a source or a
# command line changed, so that a second run takes seconds. (cmake --fresh
# would remove the objects too.)

set(build ${WORK_DIR}/build)
file(REMOVE_RECURSE ${WORK_DIR}/run ${WORK_DIR}/prefix)
file(REMOVE ${build}/CMakeCache.txt)

include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

run("configuring without GoogleTest" ${CMAKE_COMMAND} -S ${SOURCE_DIR} --preset release
  -B ${build} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
if(NOT output MATCHES "\n-- GoogleTest not found: building the tool without its tests [^\n]*\n")
  message(FATAL_ERROR "the configuration does not say that the tests are left out:\n${output}")
endif()

run("building without GoogleTest" ${CMAKE_COMMAND} --build ${build})
if(EXISTS ${build}/tests)
  message(FATAL_ERROR "the tests were configured although GoogleTest was hidden")
endif()

# The example, filtered as run-example does.
set(run ${WORK_DIR}/run)
file(MAKE_DIRECTORY ${run}/result/examples)
file(COPY ${SOURCE_DIR}/examples/mushroom.tga DESTINATION ${run}/examples)
run("filtering the example" ${build}/pixsmooth examples/mushroom.tga WORKING_DIRECTORY ${run})
foreach(name mushroom.tga mushroom_filtered.tga)
  if(NOT EXISTS ${run}/result/examples/${name})
    message(FATAL_ERROR "the example gave no result/examples/${name}:\n${output}")
  endif()
endforeach()

run("installing" ${CMAKE_COMMAND} --install ${build} --prefix ${WORK_DIR}/prefix)
if(NOT EXISTS ${WORK_DIR}/prefix/bin/pixsmooth)
  message(FATAL_ERROR "nothing installed as bin/pixsmooth:\n${output}")
endif()
