# SPDX-License-Identifier: MIT
# What the dynamic loader does for the window's program before main(), ahead of its first
# paint: it loads none of the keyring's libraries (libsecret, with GIO and GObject, is loaded by
# the keyring's first use, platform/SecretStore.cpp), and it looks for libraries in the system's
# folders only (no RPATH or RUNPATH: an empty entry would be the working folder, searched first).
#
#   cmake -DPROGRAM=<KivoAdmin> -P check-loading.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND readelf --dynamic "${PROGRAM}" OUTPUT_VARIABLE dynamic
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT dynamic MATCHES "\\(NEEDED\\)")
  message(FATAL_ERROR "readelf could not read the libraries ${PROGRAM} needs")
endif()
foreach(library libsecret-1 libgio-2.0 libgobject-2.0)
  if(dynamic MATCHES "Shared library: \\[${library}\\.so")
    message(FATAL_ERROR "${PROGRAM} is linked with ${library}")
  endif()
endforeach()
if(dynamic MATCHES "\\((RPATH|RUNPATH)\\)[^\n]*")
  message(FATAL_ERROR "${PROGRAM} has a search path of its own: ${CMAKE_MATCH_0}")
endif()
message("${PROGRAM} names none of the keyring's libraries and no search path of its own")
