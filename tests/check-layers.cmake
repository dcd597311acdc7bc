# SPDX-License-Identifier: MIT
# Fails when a file of a folder includes a header of a layer it may not use: each layer uses only
# the layers below it, and the two faces never each other. Includes name their layer
# ("core/UnitAdminThread.h"), so the folder before the first slash is the layer reached into.
#   cmake -DROOT=<source dir> -DRULES="<folder>=<layer>,<layer>...;..." -P check-layers.cmake
cmake_minimum_required(VERSION 3.25)
set(_bad "")
set(_count 0)
foreach(_rule IN LISTS RULES)
  string(REPLACE "=" ";" _parts "${_rule}")
  list(GET _parts 0 _dir)
  list(GET _parts 1 _allowed)
  string(REPLACE "," ";" _allowed "${_allowed}")
  file(GLOB_RECURSE _files "${ROOT}/${_dir}/*.h" "${ROOT}/${_dir}/*.cpp")
  if(NOT _files)
    message(FATAL_ERROR "no files in ${_dir}")
  endif()
  foreach(_f IN LISTS _files)
    math(EXPR _count "${_count} + 1")
    file(STRINGS "${_f}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z0-9_]+/")
    foreach(_line IN LISTS _lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z0-9_]+)/.*" "\\1" _layer "${_line}")
      # Only the layers of src/ are checked; a folder of the file's own tool is its own.
      if(EXISTS "${ROOT}/src/${_layer}" AND NOT _layer IN_LIST _allowed)
        list(APPEND _bad "${_f}: ${_line} (${_dir} may use ${_allowed})")
      endif()
    endforeach()
  endforeach()
endforeach()
if(_bad)
  string(REPLACE ";" "\n" _bad "${_bad}")
  message(FATAL_ERROR "a layer reached into one it may not use:\n${_bad}")
endif()
message(STATUS "layers: ${_count} files, each includes only the layers it may use")
