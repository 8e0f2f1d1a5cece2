# SPDX-License-Identifier: MIT
# Hardening as Debian packages are built: what Debian 12's dpkg-buildflags
# gives with hardening=+all (stack protector, fortified calls, read-only
# relocations bound at start-up, a position-independent executable) plus stack
# clash and control-flow protection. For the Release configuration only:
# _FORTIFY_SOURCE needs optimisation and gets in the sanitizers' way, so the
# asan preset (RelWithDebInfo) and its fuzzer are built without it. Flags the
# compiler or the target lacks (-fcf-protection exists on x86 only) are left
# out.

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
# Fortify level 3 checks what level 2 (Debian's default) checks, and also the
# calls whose buffer sizes are known at run time only, as most of this
# program's are (level 2 leaves its copies between vectors unchecked). C
# libraries older than level 3 take it as 2. Some compilers define
# _FORTIFY_SOURCE themselves; -U first avoids a redefinition warning.
add_compile_options("$<${releaseOnly}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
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
