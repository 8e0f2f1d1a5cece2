# SPDX-License-Identifier: MIT
# Helpers for the files of the Debian package, written by PackageDocs.cmake.

# Rewritten only when it changes, so a reconfigure does not rebuild what depends on it.
function(pixsmooth_write_if_changed path content)
  if(EXISTS ${path})
    file(READ ${path} previous)
    if(previous STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${path} "${content}")
endfunction()

# Lines of a field's value in a Debian control-style file: each indented by a
# space, with " ." for an empty line.
function(pixsmooth_control_lines text outVar)
  string(STRIP "${text}" text)
  string(REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text "${text}")
  set(${outVar} " ${text}" PARENT_SCOPE)
endfunction()

# YYYY-MM-DD as an RFC 2822 date at midnight UTC, as Debian changelogs want it.
# The day count since 1970 follows the proleptic Gregorian calendar.
function(pixsmooth_rfc2822_date isoDate outVar)
  string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" valid "${isoDate}")
  if(NOT valid)
    message(FATAL_ERROR "not a YYYY-MM-DD date: ${isoDate}")
  endif()
  set(yearText ${CMAKE_MATCH_1})
  set(dayText ${CMAKE_MATCH_3})
  # math() takes no leading zeros.
  string(REGEX REPLACE "^0" "" month "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "^0" "" day "${dayText}")
  set(year ${yearText})
  if(month LESS 1 OR month GREATER 12 OR day LESS 1 OR day GREATER 31)
    message(FATAL_ERROR "not a date: ${isoDate}")
  endif()
  # Years counted from March, so that the leap day ends the year.
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
    math(EXPR shiftedMonth "${month} + 9")
  else()
    math(EXPR shiftedMonth "${month} - 3")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR yearOfEra "${year} - ${era} * 400")
  math(EXPR dayOfYear "(153 * ${shiftedMonth} + 2) / 5 + ${day} - 1")
  math(EXPR dayOfEra
    "${yearOfEra} * 365 + ${yearOfEra} / 4 - ${yearOfEra} / 100 + ${dayOfYear}")
  math(EXPR days "${era} * 146097 + ${dayOfEra} - 719468")
  # 1970-01-01 was a Thursday.
  math(EXPR weekday "(${days} + 4) % 7")
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} weekdayName)
  math(EXPR monthIndex "${month} - 1")
  list(GET months ${monthIndex} monthName)
  # An hour may follow the date: the later of two releases of one day is told
  # apart by it, as a Debian changelog's dates must rise.
  set(hour 00)
  if(ARGC GREATER 2)
    if(NOT ARGV2 MATCHES "^[0-9]$|^1[0-9]$|^2[0-3]$")
      message(FATAL_ERROR "not an hour: ${ARGV2}")
    endif()
    string(LENGTH "${ARGV2}" hourLength)
    set(hour "${ARGV2}")
    if(hourLength EQUAL 1)
      set(hour "0${ARGV2}")
    endif()
  endif()
  set(${outVar} "${weekdayName}, ${dayText} ${monthName} ${yearText} ${hour}:00:00 +0000"
    PARENT_SCOPE)
endfunction()
