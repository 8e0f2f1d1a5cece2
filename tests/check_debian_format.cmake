# SPDX-License-Identifier: MIT
# The helpers that write the Debian package's changelog and copyright file,
# against values worked out by hand (and with date -R).
#
# cmake -DSOURCE_DIR=... -P check_debian_format.cmake

cmake_minimum_required(VERSION 3.25)

include(${SOURCE_DIR}/cmake/DebianFormat.cmake)

# Leap days, a century that is a leap year and one that is not, January and
# February (counted with the year before), and the Unix epoch.
foreach(case
    "1970-01-01=Thu, 01 Jan 1970"
    "2000-02-29=Tue, 29 Feb 2000"
    "2024-01-31=Wed, 31 Jan 2024"
    "2024-03-01=Fri, 01 Mar 2024"
    "2100-03-01=Mon, 01 Mar 2100"
    "2026-12-20=Sun, 20 Dec 2026")
  string(REPLACE "=" ";" case "${case}")
  list(GET case 0 isoDate)
  list(GET case 1 expected)
  pixsmooth_rfc2822_date(${isoDate} date)
  if(NOT date STREQUAL "${expected} 00:00:00 +0000")
    message(SEND_ERROR "${isoDate} gave \"${date}\", not \"${expected} 00:00:00 +0000\"")
  endif()
endforeach()

# The hour that tells two releases of one day apart.
foreach(case "1=01" "9=09" "23=23")
  string(REPLACE "=" ";" case "${case}")
  list(GET case 0 hour)
  list(GET case 1 expected)
  pixsmooth_rfc2822_date(2026-12-20 date ${hour})
  if(NOT date STREQUAL "Sun, 20 Dec 2026 ${expected}:00:00 +0000")
    message(SEND_ERROR "hour ${hour} gave \"${date}\"")
  endif()
endforeach()

# A field's value: every line indented, empty lines as " .", outer blanks dropped.
pixsmooth_control_lines("\nFirst line\nsecond line\n\nThird\n" lines)
if(NOT lines STREQUAL " First line\n second line\n .\n Third")
  message(SEND_ERROR "control lines:\n${lines}")
endif()
