# SPDX-License-Identifier: MIT
# The window's program names none of the keyring's libraries among those the dynamic loader
# loads before main(): libsecret, with GIO and GObject, is loaded by the keyring's first use
# (platform/SecretStore.cpp), so that no start of the window pays for it before the first paint.
#
#   cmake -DPROGRAM=<KivoAdmin> -P check-needed.cmake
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
message("${PROGRAM} is linked with none of the keyring's libraries")
