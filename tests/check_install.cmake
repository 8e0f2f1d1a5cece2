# SPDX-License-Identifier: MIT
# Installs the build into a fresh prefix and checks the layout that
# GNUInstallDirs gives: the tool in bin/, its manual page in section 1, its
# bash completion, the licence and the changelog in the documentation folder,
# and the library with its headers and CMake package files; then builds a
# small project of its own against the prefix with find_package and runs it.
#
# The installed archive holds the library alone: none of the program's
# symbols, neither those named below nor any other that the program's own
# archive (PROGRAM_ARCHIVE) defines.
#
# cmake -DBUILD_DIR=... -DWORK_DIR=... -DSOURCE_DIR=... -DVERSION=...
#       -DCONSUMER_COMPILER=... -DCONSUMER_LINK_FLAGS=... -DNM=...
#       -DPROGRAM_ARCHIVE=... -P check_install.cmake
#
# The consumer compiles with its own default flags, as a newcomer's project
# would; it takes the build's compiler and linker flags only so that a library
# built with the sanitizers links.

cmake_minimum_required(VERSION 3.25)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/install_into.cmake)
install_build_into(${prefix})

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
list(SORT installed)
list(JOIN installed ";" installedText)
# The manual page and the changelog may be installed compressed or not, as
# gzip was found (the Debian changelog is for the package only); the library
# directory is lib/ or a multiarch one below it.
set(library "lib[^;]*/")
set(expected "^bin/pixsmooth;include/pixsmooth/pixsmooth\\.hpp;${library}cmake/pixsmooth/pixsmoothConfig\\.cmake;${library}cmake/pixsmooth/pixsmoothConfigVersion\\.cmake;${library}cmake/pixsmooth/pixsmoothTargets-[a-z]+\\.cmake;${library}cmake/pixsmooth/pixsmoothTargets\\.cmake;${library}libpixsmooth\\.a;share/bash-completion/completions/pixsmooth;share/doc/pixsmooth/changelog(\\.gz)?;share/doc/pixsmooth/copyright;share/man/man1/pixsmooth\\.1(\\.gz)?$")
if(NOT installedText MATCHES "${expected}")
  message(FATAL_ERROR "installed files under ${prefix}: ${installed}")
endif()

# The global functions (with their arguments) and variables an archive
# defines, demangled; inline code and templates, which the library may share
# with the program, are weak and left out.
function(strong_symbols archive out)
  execute_process(COMMAND ${NM} -C --defined-only --extern-only ${archive}
    OUTPUT_VARIABLE listing RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${archive}")
  endif()
  string(REGEX MATCHALL "[0-9a-f]+ [TDBR] [^\n]+" lines "${listing}")
  list(TRANSFORM lines REPLACE "^[0-9a-f]+ [TDBR] " "")
  list(TRANSFORM lines REPLACE "\\[abi:cxx11\\]" "")
  set(${out} ${lines} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE archive ${prefix}/lib*/libpixsmooth.a)
strong_symbols(${archive} librarySymbols)
list(JOIN librarySymbols "\n" libraryText)
if(NOT libraryText MATCHES "(^|\n)pixsmooth::smooth\\(")
  message(FATAL_ERROR "no pixsmooth::smooth in ${archive}: ${librarySymbols}")
endif()
strong_symbols(${PROGRAM_ARCHIVE} programSymbols)
set(programNames runDriver runClassic runExtendedInterface runBatch parseCommandLine helpText
  noticeText printFailureLine baseNameOf baseName imageWidth imageHeight sourcePixels
  ruleTable runProcessingSteps)
foreach(name IN LISTS programNames)
  if(libraryText MATCHES "(^|\n)${name}(\\(|\n|$)")
    message(FATAL_ERROR "the installed library holds the program's ${name}")
  endif()
endforeach()
foreach(symbol IN LISTS programSymbols)
  if(symbol IN_LIST librarySymbols)
    message(FATAL_ERROR "the installed library holds the program's ${symbol}")
  endif()
endforeach()

# The installed tool runs on its own, outside the build tree.
execute_process(COMMAND ${prefix}/bin/pixsmooth OUTPUT_VARIABLE usage RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT usage STREQUAL "Usage: exe picture.tga\n")
  message(FATAL_ERROR "installed pixsmooth printed \"${usage}\" with exit code ${result}")
endif()

# Another project finds the library in the prefix and links it.
set(consumer ${WORK_DIR}/consumer)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${consumer}
    -G Ninja -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_CXX_COMPILER=${CONSUMER_COMPILER}
    "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_LINK_FLAGS}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring the consumer failed:\n${output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${consumer}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building the consumer failed:\n${output}")
endif()
execute_process(COMMAND ${consumer}/consumer OUTPUT_VARIABLE printed RESULT_VARIABLE result)
# The pixel (2, 2) of the staircase lies on the diagonal: white with weight 82
# and the background with 18; (2, 1) beside it has white with 18. On opaque
# black (the TGA file, the encoded picture) that gives 255 * 82 / 100 = 209
# and 255 * 18 / 100 = 45; on a transparent background (the PNG file) white
# with alpha 209 and 45.9, rounded 46, as the background adds transparency,
# not its colour.
set(expectedPrinted "pixsmooth ${VERSION}
png: 255 255 255 209 255 255 255 46
tga: 209 209 209 255 45 45 45 255
encoded: 209 209 209 255 45 45 45 255
")
if(NOT result EQUAL 0 OR NOT printed STREQUAL expectedPrinted)
  message(FATAL_ERROR "the consumer printed \"${printed}\" with exit code ${result}")
endif()
