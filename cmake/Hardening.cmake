# SPDX-License-Identifier: MIT
# The hardening Debian gives its packages (dpkg-buildflags with
# hardening=+all), for the Release configuration only: _FORTIFY_SOURCE needs
# optimisation and gets in the sanitizers' way, so the asan preset
# (RelWithDebInfo) and the fuzzer are built without it. Flags the compiler or
# the target lacks (-fcf-protection exists on x86 only) are left out.

option(PIXSMOOTH_HARDENING "Harden the Release build as Debian packages are" ON)
if(NOT PIXSMOOTH_HARDENING)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

# Position-independent code everywhere, and a position-independent executable.
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(releaseOnly "$<CONFIG:Release>")
# Some compilers define _FORTIFY_SOURCE themselves; -U first avoids a
# redefinition warning.
add_compile_options("$<${releaseOnly}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "PIXSMOOTH_CXX_HAS${flag}" supported)
  check_cxx_compiler_flag(${flag} ${supported})
  if(${supported})
    add_compile_options("$<${releaseOnly}:${flag}>")
  endif()
endforeach()

# Read-only relocations, all resolved at start-up (relro and bindnow).
check_linker_flag(CXX "LINKER:-z,relro,-z,now" PIXSMOOTH_LINKER_HAS_RELRO_NOW)
if(PIXSMOOTH_LINKER_HAS_RELRO_NOW)
  add_link_options("$<${releaseOnly}:LINKER:-z,relro,-z,now>")
endif()
