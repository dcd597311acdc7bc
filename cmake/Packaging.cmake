# SPDX-License-Identifier: MIT
# The Debian package that `make package` builds with CPack, and the install rules' shared
# pieces. The package holds what `cmake --install` installs (the window, the command line, their
# desktop files, icons, man pages and documents); the demo server stays out.
include_guard(GLOBAL)
include(GNUInstallDirs)

# The program's identity outside the binary: AppStream id and addresses. They follow the maker's
# web address that the About box links to.
set(KIVO_APP_ID "com.example.KivoAdmin" CACHE STRING "AppStream id of the program")
set(KIVO_HOMEPAGE "https://example.com/kivoadmin/" CACHE STRING "The project's web page")
set(KIVO_SCREENSHOT_URL "${KIVO_HOMEPAGE}docs/screenshot.png" CACHE STRING
    "Where software centres fetch docs/screenshot.png from")
set(KIVO_MAINTAINER "Kivo Admin developers <kivo@example.com>")
set(KIVO_PACKAGE_NAME kivoadmin)

# Folders 0755 whatever the umask of whoever builds the package.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# kivo_install_gzipped(<file> <destination>): installs <file>.gz, compressed without a time
# stamp, as Debian's policy wants manual pages and changelogs. A relative <file> is in the
# current source folder.
function(kivo_install_gzipped file destination)
  get_filename_component(_file ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(_name ${file} NAME)
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/${_name}.gz)
  add_custom_command(OUTPUT ${_out}
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${_file} ${_out}
    DEPENDS ${_file}
    VERBATIM)
  string(MAKE_C_IDENTIFIER "gzip_${_name}" _target)
  add_custom_target(${_target} ALL DEPENDS ${_out})
  install(FILES ${_out} DESTINATION ${destination})
endfunction()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KIVO_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kivo Admin developers")
set(CPACK_PACKAGE_CONTACT ${KIVO_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "admin window for Kivo streaming servers")
set(CPACK_PACKAGE_DESCRIPTION
    "KivoAdmin connects to the admin port of a Kivo streaming server with the admin\n"
    "password, shows the server's streams with their viewers and availability, and\n"
    "switches a stream's availability from the table's context menu. The host is\n"
    "remembered, the password only in the desktop's Secret Service.\n"
    "\n"
    "The package also holds kivoadmin-cli, which lists and switches streams from\n"
    "scripts without a display.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KIVO_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KIVO_HOMEPAGE})
# Library dependencies come from the binaries; the X11/Wayland plugin and libsecret are loaded
# at run time, so the binaries do not show them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libsecret-1-0")
# Without a Secret Service the window works but cannot remember the password.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | libkf5wallet-bin | keepassxc")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
