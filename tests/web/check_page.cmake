# SPDX-License-Identifier: MIT
# The browser page against the tool: builds the page with Emscripten in a
# folder of its own, installs the test's npm packages (puppeteer-core driving
# the system's Chromium, pngjs to read the downloaded files; no browser is
# downloaded), and runs page_test.mjs. Skipped where emcmake, node, npm or
# Chromium is missing.
#
# cmake -DSOURCE_DIR=... -DWORK_DIR=... -DTOOL=... -P check_page.cmake

cmake_minimum_required(VERSION 3.25)

find_program(EMCMAKE emcmake)
find_program(NODE node)
find_program(NPM npm)
find_program(CHROMIUM NAMES chromium chromium-browser)
foreach(need EMCMAKE:emscripten NODE:nodejs NPM:npm CHROMIUM:chromium)
  string(REPLACE ":" ";" need ${need})
  list(GET need 0 variable)
  list(GET need 1 package)
  if(NOT ${variable})
    message("SKIPPED: the browser page's test needs ${package} (Debian package ${package})")
    return()
  endif()
endforeach()

# Emscripten's optimiser needs Debian's acorn module, outside Node's own path.
set(ENV{NODE_PATH} /usr/share/nodejs)
set(build ${WORK_DIR}/build)
execute_process(
  COMMAND ${EMCMAKE} ${CMAKE_COMMAND} -G Ninja -S ${SOURCE_DIR} -B ${build} -DCMAKE_BUILD_TYPE=Release
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The page's build failed:\n${output}")
endif()
if(output MATCHES "warning:")
  message(FATAL_ERROR "The page's build gives warnings:\n${output}")
endif()

# The packages the lock file pins, installed again only when it changes.
set(packages ${WORK_DIR}/npm)
file(MAKE_DIRECTORY ${packages})
file(SHA256 ${SOURCE_DIR}/tests/web/package-lock.json lockHash)
set(stamp ${packages}/installed-lock)
set(installed "")
if(EXISTS ${stamp})
  file(READ ${stamp} installed)
endif()
if(NOT installed STREQUAL lockHash OR NOT EXISTS ${packages}/node_modules)
  configure_file(${SOURCE_DIR}/tests/web/package.json ${packages}/package.json COPYONLY)
  configure_file(${SOURCE_DIR}/tests/web/package-lock.json ${packages}/package-lock.json COPYONLY)
  set(ENV{PUPPETEER_SKIP_DOWNLOAD} 1)
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund
    WORKING_DIRECTORY ${packages}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "npm ci failed (the npm registry is needed once):\n${output}")
  endif()
  file(WRITE ${stamp} ${lockHash})
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env CHROMIUM=${CHROMIUM}
          ${NODE} ${SOURCE_DIR}/tests/web/page_test.mjs ${build}/page ${TOOL} ${WORK_DIR}/run
  WORKING_DIRECTORY ${packages}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The browser page's test failed")
endif()
