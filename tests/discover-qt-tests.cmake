# SPDX-License-Identifier: MIT
# Lists the cases of a Qt Test program and writes them as CTest tests, each run in a process of
# its own: every test function by itself, and every row of a data-driven one by itself
# (<program> <function>:<row>), named <PREFIX><function> and <PREFIX><function>:<row>.
# kivo_add_test runs it after each link of the program.
#
#   cmake -DPROGRAM=<file> -DPREFIX=<name prefix> -DOUTPUT=<CTest file> -DLABEL=<label>
#         -DTIMEOUT=<seconds> [-DENVIRONMENT=<var=value;...>] [-DEXCLUDE=<function;...>]
#         -P discover-qt-tests.cmake
cmake_minimum_required(VERSION 3.25)

# A stale list must not outlive a failed listing: ctest then reports the program as not built.
file(REMOVE "${OUTPUT}")

# The listing runs _data functions, which may need the environment the cases run in.
foreach(_setting IN LISTS ENVIRONMENT)
  string(FIND "${_setting}" "=" _at)
  string(SUBSTRING "${_setting}" 0 ${_at} _name)
  math(EXPR _at "${_at} + 1")
  string(SUBSTRING "${_setting}" ${_at} -1 _value)
  set(ENV{${_name}} "${_value}")
endforeach()
execute_process(COMMAND ${PROGRAM} -datatags
                OUTPUT_VARIABLE _listing ERROR_VARIABLE _errors RESULT_VARIABLE _result
                TIMEOUT 60)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -datatags failed (${_result}):\n${_errors}")
endif()

# text as a bracket argument, whatever brackets it holds.
function(kivo_bracket out text)
  set(_equals "")
  while(TRUE)
    set(_close "]${_equals}]")
    string(FIND "${text}${_close}" "${_close}" _at)
    string(LENGTH "${text}" _length)
    if(_at EQUAL _length)
      break()
    endif()
    string(APPEND _equals "=")
  endwhile()
  set(${out} "[${_equals}[${text}${_close}" PARENT_SCOPE)
endfunction()

kivo_bracket(_program "${PROGRAM}")
kivo_bracket(_environment "${ENVIRONMENT}")
string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31
       127 _controls)
set(_tests "")
set(_count 0)
# One line per case: "<class> <function>", or "<class> <function> <row>" for each row.
string(REGEX REPLACE "\n$" "" _rest "${_listing}")
while(NOT "${_rest}" STREQUAL "")
  string(FIND "${_rest}" "\n" _end)
  if(_end EQUAL -1)
    set(_line "${_rest}")
    set(_rest "")
  else()
    string(SUBSTRING "${_rest}" 0 ${_end} _line)
    math(EXPR _end "${_end} + 1")
    string(SUBSTRING "${_rest}" ${_end} -1 _rest)
  endif()
  # Qt selects a row by its exact tag, and an empty one means every row.
  if("${_line}" MATCHES "[${_controls}]" OR "${_line}" MATCHES "^[^ ]+ [^ ]+ $")
    message(FATAL_ERROR "${PROGRAM}: a row of '${_line}' has an empty tag or one with a control "
                        "character, so it cannot run by itself; give it a plain tag")
  endif()
  if(NOT "${_line}" MATCHES "^[A-Za-z_][A-Za-z0-9_:]* ([A-Za-z_][A-Za-z0-9_]*)( (.+))?$")
    message(FATAL_ERROR "${PROGRAM} -datatags printed an unexpected line: '${_line}'")
  endif()
  set(_function "${CMAKE_MATCH_1}")
  set(_case "${CMAKE_MATCH_1}")
  if(NOT "${CMAKE_MATCH_3}" STREQUAL "")
    set(_case "${CMAKE_MATCH_1}:${CMAKE_MATCH_3}")
  endif()
  set("_listed_${_function}" TRUE)
  if(_function IN_LIST EXCLUDE)
    continue()
  endif()
  if(DEFINED "_seen_${_case}")
    message(FATAL_ERROR "${PROGRAM}: two rows are named '${_case}'; Qt would run only the first")
  endif()
  set("_seen_${_case}" TRUE)
  kivo_bracket(_name "${PREFIX}${_case}")
  kivo_bracket(_argument "${_case}")
  string(APPEND _tests
         "add_test(${_name} ${_program} ${_argument})\n"
         "set_tests_properties(${_name} PROPERTIES LABELS ${LABEL} TIMEOUT ${TIMEOUT} "
         "ENVIRONMENT ${_environment})\n")
  math(EXPR _count "${_count} + 1")
endwhile()

foreach(_function IN LISTS EXCLUDE)
  if(NOT DEFINED "_listed_${_function}")
    message(FATAL_ERROR "${PROGRAM} has no test function ${_function} to leave out")
  endif()
endforeach()
if(_count EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} lists no test case")
endif()
file(WRITE "${OUTPUT}" "${_tests}")
