# SPDX-License-Identifier: MIT
# The Windows installer of a Windows build: target windows-installer makes
# <project>-<version>[-x86]-setup.exe in the build folder with makensis, from src/app/package/KivoAdmin.nsi.
# It holds kivoadmin-cli.exe and, where this build has it, the window KivoAdmin.exe, both
# stripped; the version is project()'s. Included at the end of CMakeLists.txt, when every
# target is known.
#
# Not CPack's NSIS generator: its script (CMake 3.25) asks for administrator rights and installs
# for all users whenever it gets them; a per-user install would need a script of our own anyway.
include_guard(GLOBAL)

find_program(KIVO_MAKENSIS makensis REQUIRED)

# One installer a build, for its own programs: the 64-bit build's is a 64-bit installer, the
# 32-bit build's a 32-bit one (named -x86-), which runs on any Windows.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  set(_nsis_target x86-unicode)
  set(_installer ${PROJECT_BINARY_DIR}/${PROJECT_NAME}-${PROJECT_VERSION}-x86-setup.exe)
else()
  set(_nsis_target amd64-unicode)
  set(_installer ${PROJECT_BINARY_DIR}/${PROJECT_NAME}-${PROJECT_VERSION}-setup.exe)
endif()
get_filename_component(_installer_name ${_installer} NAME)
set(_script ${PROJECT_SOURCE_DIR}/src/app/package/KivoAdmin.nsi)
set(_icon ${KIVO_ICON_ICO})
set(_stage ${PROJECT_BINARY_DIR}/installer)
# The legal notice the programs' version resource carries (cmake/VersionResource.cmake).
file(STRINGS ${PROJECT_SOURCE_DIR}/src/app/resources/VersionInfo.ini.in _copyright
     REGEX "^LegalCopyright=")
string(REPLACE "LegalCopyright=" "" _copyright "${_copyright}")

# The programs as installed: stripped copies, so a debug build's installer is no larger than a
# release build's.
set(_programs kivoadmin-cli)
set(_defines -DCLI=${_stage}/kivoadmin-cli.exe)
if(TARGET KivoAdmin)
  list(APPEND _programs KivoAdmin)
  list(APPEND _defines -DWINDOW=${_stage}/KivoAdmin.exe)
endif()
set(_copies "")
set(_strips "")
foreach(_program ${_programs})
  list(APPEND _copies ${_stage}/${_program}.exe)
  list(APPEND _strips
    COMMAND ${CMAKE_STRIP} --strip-all -o ${_stage}/${_program}.exe $<TARGET_FILE:${_program}>)
endforeach()

add_custom_command(OUTPUT ${_installer}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_stage}
  ${_strips}
  COMMAND ${KIVO_MAKENSIS} -V2 -INPUTCHARSET UTF8
          -DNAME=${PROJECT_NAME} -DVERSION=${PROJECT_VERSION}
          "-DPUBLISHER=${CPACK_PACKAGE_VENDOR}" "-DCOPYRIGHT=${_copyright}"
          -DHOMEPAGE=${KIVO_HOMEPAGE} -DICON=${_icon} -DTARGET=${_nsis_target}
          ${_defines} -DOUTFILE=${_installer} ${_script}
  DEPENDS ${_programs} ${_script} ${_icon}
          ${PROJECT_SOURCE_DIR}/src/app/resources/VersionInfo.ini.in
  BYPRODUCTS ${_copies}
  COMMENT "Making the Windows installer ${_installer_name}"
  VERBATIM)
add_custom_target(windows-installer ALL DEPENDS ${_installer})
# For the installer's test, which is declared before this target.
set_target_properties(windows-installer PROPERTIES INSTALLER_FILE ${_installer})
