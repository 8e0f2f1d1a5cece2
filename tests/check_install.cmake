# SPDX-License-Identifier: MIT
# Installs the build into a fresh prefix and checks the layout that
# GNUInstallDirs gives: the tool in bin/, its manual page in section 1, its
# bash completion, the licence and the changelog in the documentation folder,
# and the library with its headers, CMake package files and pkg-config file;
# then builds a small project of its own against the prefix, once with
# find_package and once with pkg-config alone, and runs it.
#
# The installed archive holds the library alone, fit to link into any
# program: none of the program's symbols (neither those named below nor any
# other that the program's own archives, PROGRAM_ARCHIVES, define), no global
# name outside namespace pixsmooth but the standard library's shared
# template code, at most 64 KiB of static storage, and no change to the
# process's signal handling.
#
# cmake -DBUILD_DIR=... -DWORK_DIR=... -DSOURCE_DIR=... -DVERSION=...
#       -DCONSUMER_COMPILER=... -DCONSUMER_LINK_FLAGS=... -DNM=...
#       -DPKG_CONFIG=... -DPROGRAM_ARCHIVES=...;... -P check_install.cmake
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
set(expected "^bin/pixsmooth;include/pixsmooth/pixsmooth\\.hpp;${library}cmake/pixsmooth/pixsmoothConfig\\.cmake;${library}cmake/pixsmooth/pixsmoothConfigVersion\\.cmake;${library}cmake/pixsmooth/pixsmoothTargets-[a-z]+\\.cmake;${library}cmake/pixsmooth/pixsmoothTargets\\.cmake;${library}libpixsmooth\\.a;${library}pkgconfig/pixsmooth\\.pc;share/bash-completion/completions/pixsmooth;share/doc/pixsmooth/changelog(\\.gz)?;share/doc/pixsmooth/copyright;share/man/man1/pixsmooth\\.1(\\.gz)?$")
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
set(programSymbols "")
foreach(programArchive IN LISTS PROGRAM_ARCHIVES)
  strong_symbols(${programArchive} symbols)
  list(APPEND programSymbols ${symbols})
endforeach()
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

# Who owns a mangled name: "pixsmooth", "std" (the standard library, with
# GNU's extensions) or nobody known. The compiler's entries for an entity
# (vtable, typeinfo, guard variable, thunk, DW.ref) and the statics of a
# function count as the entity's.
function(owner_of symbol out)
  string(REGEX REPLACE "^DW\\.ref\\." "" name "${symbol}")
  string(REGEX REPLACE "^_Z(T[VISTCHW]|GV|T[hv](n?[0-9]+_)+)" "_Z" name "${name}")
  string(REGEX REPLACE "^_ZZ" "_Z" name "${name}")
  if(name MATCHES "^_ZN[rVKRO]*9pixsmooth")
    set(${out} pixsmooth PARENT_SCOPE)
  elseif(name MATCHES "^_Z(N[rVKRO]*)?(S[tabsiod]|9__gnu_cxx)")
    set(${out} std PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# Every global symbol the archive defines is the library's own, or a weak or
# unique copy of the standard library's template code or of its types'
# entries, which any program holds as well; a name of another owner may
# clash with one of the program that links the archive.
execute_process(COMMAND ${NM} --defined-only --extern-only ${archive}
  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
string(REGEX MATCHALL "\n[0-9a-f]+ [A-Za-z] [^\n]+" lines "\n${listing}")
set(foreign "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^\n[0-9a-f]+ ([A-Za-z]) (.+)$" line "${line}")
  set(type ${CMAKE_MATCH_1})
  set(symbol ${CMAKE_MATCH_2})
  owner_of(${symbol} owner)
  if(owner STREQUAL "pixsmooth" OR (type MATCHES "^[VWu]$" AND (owner STREQUAL "std" OR
      symbol STREQUAL "DW.ref.__gxx_personality_v0" OR symbol STREQUAL "__clang_call_terminate")))
    continue()
  endif()
  # The type information of a function type (_ZTIF..., _ZTSF...), which
  # UndefinedBehaviorSanitizer's checks of indirect calls make weak in every
  # object that calls through a pointer, and clang's __clang_call_terminate:
  # compiler-made, the same in any program.
  if(type MATCHES "^[VWu]$" AND symbol MATCHES "^_ZT[IS]F")
    continue()
  endif()
  list(APPEND foreign "${type} ${symbol}")
endforeach()
if(foreign)
  list(REMOVE_DUPLICATES foreign)
  list(JOIN foreign "\n" foreignText)
  message(FATAL_ERROR "the installed library defines names outside pixsmooth:\n${foreignText}")
endif()

# Static storage, local variables included: a program that links the
# library for one call should not carry megabytes it never uses. Not in a
# sanitizer build (SANITIZED), whose instrumentation pads every global.
set(staticLimit 65536)
execute_process(COMMAND ${NM} --print-size --defined-only ${archive}
  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
string(REGEX MATCHALL "\n[0-9a-f]+ [0-9a-f]+ [DdBbRr] [^\n]+" lines "\n${listing}")
set(staticBytes 0)
set(largest "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^\n[0-9a-f]+ ([0-9a-f]+) [DdBbRr] (.+)$" line "${line}")
  math(EXPR size "0x${CMAKE_MATCH_1}")
  math(EXPR staticBytes "${staticBytes} + ${size}")
  if(size GREATER 4096)
    list(APPEND largest "${size} ${CMAKE_MATCH_2}")
  endif()
endforeach()
if(staticBytes GREATER staticLimit AND NOT SANITIZED)
  list(JOIN largest "\n" largestText)
  message(FATAL_ERROR "the installed library takes ${staticBytes} bytes of static storage, "
    "above ${staticLimit}; its largest variables:\n${largestText}")
endif()

# Signal handling is the program's: a library that changed it would change
# it for the whole process that links it.
execute_process(COMMAND ${NM} --undefined-only ${archive} OUTPUT_VARIABLE listing)
if(listing MATCHES "(^|\n) *U (sigaction|signal)(@[^\n]*)?\n")
  message(FATAL_ERROR "the installed library calls ${CMAKE_MATCH_2}")
endif()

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
# The pixel (2, 2) of the staircase lies on the diagonal: white with weight 82
# and the background with 18; (2, 1) beside it has white with 18. On opaque
# black (the TGA file, the encoded picture) that gives 255 * 82 / 100 = 209
# and 255 * 18 / 100 = 45; on a transparent background (the PNG file) white
# with alpha 209 and 45.9, rounded 46, as the background adds transparency,
# not its colour.
# The consumer asks for version 2 (find_package(pixsmooth 2)).
if(NOT VERSION MATCHES "^2\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "version ${VERSION}, where the consumer takes 2.x")
endif()
set(expectedPrinted "pixsmooth ${VERSION}
png: 255 255 255 209 255 255 255 46
tga: 209 209 209 255 45 45 45 255
encoded: 209 209 209 255 45 45 45 255
into: 209 209 209 255 45 45 45 255
")

# Runs a build of the consumer, which writes its files into a folder of its
# own, and compares what it prints.
function(check_consumer program how)
  set(files ${program}_files)
  file(MAKE_DIRECTORY ${files})
  execute_process(COMMAND ${program} ${files} OUTPUT_VARIABLE printed RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT printed STREQUAL expectedPrinted)
    message(FATAL_ERROR "the consumer built ${how} printed \"${printed}\" "
      "with exit code ${result}")
  endif()
endfunction()
check_consumer(${consumer}/consumer "with CMake")

# The same program built without CMake: the compiler, the flags pkg-config
# gives for the prefix, and the C++ standard the header needs.
file(GLOB_RECURSE pcFile ${prefix}/lib*/pixsmooth.pc)
get_filename_component(pcFolder "${pcFile}" DIRECTORY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pcFolder}
    ${PKG_CONFIG} --cflags --libs pixsmooth
  RESULT_VARIABLE result OUTPUT_VARIABLE flags ERROR_VARIABLE flags
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pkg-config found no pixsmooth in ${pcFolder}:\n${flags}")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(linkFlags UNIX_COMMAND "${CONSUMER_LINK_FLAGS}")
execute_process(COMMAND ${CONSUMER_COMPILER} -std=c++20 ${SOURCE_DIR}/tests/consumer/main.cpp
    -o ${WORK_DIR}/pkg_config_consumer ${flags} ${linkFlags}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building the consumer with pkg-config's flags failed:\n${output}")
endif()
check_consumer(${WORK_DIR}/pkg_config_consumer "with pkg-config")

# Under an older standard the header stops at once with a line that says why,
# not at the first construct of C++20 it meets.
file(WRITE ${WORK_DIR}/cxx17.cpp "#include <pixsmooth/pixsmooth.hpp>\nint main() { return 0; }\n")
execute_process(COMMAND ${CONSUMER_COMPILER} -std=c++17 -fsyntax-only -I${prefix}/include
    ${WORK_DIR}/cxx17.cpp
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REGEX MATCH "error[^\n]*" firstError "${output}")
if(result EQUAL 0 OR NOT firstError MATCHES "needs C\\+\\+20 or later")
  message(FATAL_ERROR "under C++17 the header's first error was \"${firstError}\":\n${output}")
endif()
