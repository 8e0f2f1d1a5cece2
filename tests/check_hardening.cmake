# SPDX-License-Identifier: MIT
# Installs the build into a fresh prefix and checks the installed tool with
# hardening-check: position-independent, stack protector, fortified functions,
# read-only relocations and immediate binding. Skipped where hardening-check
# is missing.
#
# cmake -DBUILD_DIR=... -DWORK_DIR=... -P check_hardening.cmake

find_program(HARDENING_CHECK hardening-check)
if(NOT HARDENING_CHECK)
  message("SKIPPED: hardening-check (package devscripts) is needed")
  return()
endif()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/install_into.cmake)
install_build_into(${prefix})

# The program is built with -fcf-protection, but the linker marks it as
# protected only when every object it links is: Debian 12's C start-up files
# (Scrt1.o, crti.o, crtn.o) are not, so that check cannot pass there.
execute_process(COMMAND ${HARDENING_CHECK} --nocfprotection ${prefix}/bin/pixsmooth
  RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "hardening-check (exit status ${result}):\n${report}")
endif()
