# SPDX-License-Identifier: MIT
# The program's version data (src/app/resources/VersionInfo.ini.in, with project()'s version
# filled in) made into what each platform reads: a resource script for Windows, and for ELF
# programs a section holding the same VS_VERSIONINFO bytes a resource compiler makes.
#
#   kivo_embed_version_resource(<target>)
include_guard(GLOBAL)

# The icon is rendered from its SVG (cmake/Pictures.cmake, included before).
set(_kivo_version_icon ${KIVO_ICON_ICO})
set(_kivo_version_out ${PROJECT_BINARY_DIR}/generated/version)
set(_kivo_version_ini ${_kivo_version_out}/VersionInfo.ini)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  set(KIVO_MANIFEST_ARCHITECTURE X86)
else()
  set(KIVO_MANIFEST_ARCHITECTURE amd64)
endif()
configure_file(${PROJECT_SOURCE_DIR}/src/app/resources/VersionInfo.ini.in ${_kivo_version_ini}
               @ONLY)
set(KIVO_VERSION_RC ${_kivo_version_out}/KivoAdmin.rc CACHE INTERNAL "generated resource script")

# kivo-versiongen (tools/versiongen) makes them. It runs at build time, so a cross build takes
# the one of a native build (the `windows` preset names build/debug's).
if(CMAKE_CROSSCOMPILING)
  set(KIVO_HOST_VERSIONGEN "" CACHE FILEPATH "kivo-versiongen of a native build")
  if(NOT EXISTS "${KIVO_HOST_VERSIONGEN}")
    message(FATAL_ERROR "A cross build needs KIVO_HOST_VERSIONGEN, the kivo-versiongen of a "
                        "native build (cmake --build --preset debug --target kivo-versiongen)")
  endif()
  set(_kivo_versiongen ${KIVO_HOST_VERSIONGEN})
else()
  set(_kivo_versiongen kivo-versiongen)
endif()
add_custom_command(
  OUTPUT ${_kivo_version_out}/KivoAdmin.rc ${_kivo_version_out}/KivoAdmin.manifest
         ${_kivo_version_out}/KivoVersionSection.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_kivo_version_out}
  COMMAND ${_kivo_versiongen} ${_kivo_version_ini} ${_kivo_version_icon}
          ${_kivo_version_out}/KivoAdmin.rc ${_kivo_version_out}/KivoAdmin.manifest
          ${_kivo_version_out}/KivoVersionSection.cpp
  DEPENDS ${_kivo_versiongen} ${_kivo_version_ini} ${_kivo_version_icon}
  COMMENT "Generating the version resource"
  VERBATIM)
add_custom_target(kivo_version_files DEPENDS
  ${_kivo_version_out}/KivoAdmin.rc ${_kivo_version_out}/KivoVersionSection.cpp)

if(NOT WIN32)
  add_library(kivo_version_section OBJECT EXCLUDE_FROM_ALL
    ${_kivo_version_out}/KivoVersionSection.cpp)
  set_target_properties(kivo_version_section PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
endif()

function(kivo_embed_version_resource target)
  if(WIN32)
    target_sources(${target} PRIVATE ${KIVO_VERSION_RC})
    add_dependencies(${target} kivo_version_files)
  else()
    target_link_libraries(${target} PRIVATE kivo_version_section)
  endif()
endfunction()
