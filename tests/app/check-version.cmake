# SPDX-License-Identifier: MIT
# Every place that states the program's version states project()'s: the version resource read
# back from the built KivoAdmin (fixed block and string table), both programs' --version, the
# metainfo's newest release, the changelog's newest entry and the version CPack packs under.
# (The generated Windows script is held against the same resource by the windres test.)
#
#   cmake -DVERSION=<project()'s version> -DKIVOADMIN=<program> -DCLI=<program>
#         -DVERSIONGEN=<kivo-versiongen> -DMETAINFO=<file> -DCHANGELOG=<file>
#         -DCPACK_CONFIG=<CPackConfig.cmake> -P check-version.cmake
cmake_minimum_required(VERSION 3.25)

set(_disagreeing 0)

# Prints one row of the table; a value that is not VERSION counts as a disagreement.
function(kivo_expect_version place value)
  if("${value}" STREQUAL "${VERSION}")
    message("  same   ${value}  ${place}")
  else()
    if("${value}" STREQUAL "")
      set(value "(none)")
    endif()
    message("  DIFFER ${value}  ${place}")
    math(EXPR _count "${_disagreeing} + 1")
    set(_disagreeing ${_count} PARENT_SCOPE)
  endif()
endfunction()

# The first match of regex's first group in text, or empty.
function(kivo_first_match out regex text)
  if("${text}" MATCHES "${regex}")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

function(kivo_run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc
                  TIMEOUT 30)
  if(NOT _rc EQUAL 0)
    message("  ${ARGN} failed (${_rc}): ${_err}")
  endif()
  set(${out} "${_out}" PARENT_SCOPE)
endfunction()

message("project() says ${VERSION}; each place:")

kivo_run(_out ${VERSIONGEN} --read ${KIVOADMIN})
string(REGEX MATCHALL "[^\n]+" _lines "${_out}")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^([A-Za-z]+) (.*)$")
    set(_resource_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endif()
endforeach()
foreach(_name FILEVERSION PRODUCTVERSION FileVersion ProductVersion)
  kivo_expect_version("KivoAdmin's version resource, ${_name}" "${_resource_${_name}}")
endforeach()

kivo_run(_out ${KIVOADMIN} --version)
kivo_first_match(_value "^KivoAdmin ([^\n]*)" "${_out}")
kivo_expect_version("KivoAdmin --version" "${_value}")

kivo_run(_out ${CLI} --version)
kivo_first_match(_value "^kivoadmin-cli ([^\n]*)" "${_out}")
kivo_expect_version("kivoadmin-cli --version" "${_value}")

file(READ ${METAINFO} _text)
kivo_first_match(_value "<release version=\"([^\"]*)\"" "${_text}")
kivo_expect_version("metainfo's newest release" "${_value}")

file(STRINGS ${CHANGELOG} _head LIMIT_COUNT 1)
kivo_first_match(_value "^kivoadmin \\(([^)]*)\\)" "${_head}")
kivo_expect_version("changelog's newest entry" "${_value}")

include(${CPACK_CONFIG})
kivo_expect_version("CPACK_PACKAGE_VERSION" "${CPACK_PACKAGE_VERSION}")

if(_disagreeing GREATER 0)
  message(FATAL_ERROR "${_disagreeing} place(s) disagree with project()'s version ${VERSION}")
endif()
