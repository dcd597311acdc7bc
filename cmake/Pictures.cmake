# SPDX-License-Identifier: MIT
# The program's pictures, each drawn once as SVG in src/app/resources/pictures and rendered at
# build time for both faces and the desktop: rsvg-convert (librsvg) renders each at the sizes
# it is shown at, and pack-pictures.py packs the renderings into the table of pixels both faces
# show (window/Pictures.h) and into the Windows icon. Sets
#   KIVO_PICTURES_CPP   the table, a source of kivo_window
#   KIVO_ICON_ICO       the program's Windows icon: one 32 x 32 image in 16 colours
#   KIVO_ICON_PNGS_DIR  icons/kivoadmin-<size>.png there for KIVO_ICON_PNG_SIZES, the window's
#                       and the desktop's icons
#   KIVO_ICON_SVG       the icon's source, installed as the desktop's scalable icon
# and target kivo_pictures_files, which makes them all.
include_guard(GLOBAL)

find_program(KIVO_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(KIVO_PYTHON3 python3 REQUIRED)

set(_kivo_pictures_src ${PROJECT_SOURCE_DIR}/src/app/resources/pictures)
set(_kivo_pictures_out ${PROJECT_BINARY_DIR}/generated/pictures)
set(KIVO_PICTURES_CPP ${_kivo_pictures_out}/Pictures.cpp)
set(KIVO_ICON_ICO ${_kivo_pictures_out}/KivoAdmin.ico)
set(KIVO_ICON_PNGS_DIR ${_kivo_pictures_out})
set(KIVO_ICON_SVG ${_kivo_pictures_src}/kivoadmin.svg)
# The hicolor theme's fixed sizes that desktops look in.
set(KIVO_ICON_PNG_SIZES 16 22 24 32 48 64 128 256)
# A toolbar picture's 16 pixels at 100 % to 300 % scaling; a size between takes the one below.
set(_kivo_toolbar_sizes 16 20 24 28 32 40 48)
# In ImageListMain's order.
set(_kivo_toolbar_pictures connect disconnect refresh)

# Renders <name>.svg once per "<stem>:<width>x<height>" into <stem>.png, appending the PNGs to
# the list named by out.
function(_kivo_render name out)
  set(_commands "")
  set(_pngs "")
  foreach(_rendering IN LISTS ARGN)
    string(REGEX MATCH "^([^:]+):([0-9]+)x([0-9]+)$" _ "${_rendering}")
    set(_png ${_kivo_pictures_out}/${CMAKE_MATCH_1}.png)
    list(APPEND _pngs ${_png})
    list(APPEND _commands COMMAND ${KIVO_RSVG_CONVERT} --width ${CMAKE_MATCH_2}
         --height ${CMAKE_MATCH_3} --output ${_png} ${_kivo_pictures_src}/${name}.svg)
  endforeach()
  add_custom_command(OUTPUT ${_pngs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_kivo_pictures_out}/icons
    ${_commands}
    DEPENDS ${_kivo_pictures_src}/${name}.svg
    COMMENT "Rendering the picture ${name}.svg"
    VERBATIM)
  set(${out} ${${out}} ${_pngs} PARENT_SCOPE)
endfunction()

set(_kivo_pack_args "")
set(_kivo_pngs "")
foreach(_picture IN LISTS _kivo_toolbar_pictures)
  set(_renderings "")
  foreach(_size IN LISTS _kivo_toolbar_sizes)
    list(APPEND _renderings toolbar-${_picture}-${_size}:${_size}x${_size})
  endforeach()
  set(_these "")
  _kivo_render(${_picture} _these ${_renderings})
  list(APPEND _kivo_pngs ${_these})
  list(APPEND _kivo_pack_args --toolbar ${_these})
endforeach()

set(_these "")
_kivo_render(sidebar _these sidebar-1x:48x244 sidebar-2x:96x488)
list(APPEND _kivo_pngs ${_these})
list(APPEND _kivo_pack_args --side-bar ${_these})

set(_renderings "")
foreach(_size IN LISTS KIVO_ICON_PNG_SIZES)
  list(APPEND _renderings icons/kivoadmin-${_size}:${_size}x${_size})
endforeach()
set(_kivo_icon_pngs "")
_kivo_render(kivoadmin _kivo_icon_pngs ${_renderings})
list(APPEND _kivo_pngs ${_kivo_icon_pngs})
list(APPEND _kivo_pack_args --icon ${_kivo_pictures_out}/icons/kivoadmin-32.png)

set(_kivo_pack ${PROJECT_SOURCE_DIR}/cmake/pack-pictures.py)
add_custom_command(OUTPUT ${KIVO_PICTURES_CPP} ${KIVO_ICON_ICO}
  COMMAND ${KIVO_PYTHON3} ${_kivo_pack} ${KIVO_PICTURES_CPP} ${KIVO_ICON_ICO} ${_kivo_pack_args}
  DEPENDS ${_kivo_pack} ${_kivo_pngs}
  COMMENT "Packing the pictures for the faces and the Windows icon"
  VERBATIM)
add_custom_target(kivo_pictures_files DEPENDS ${KIVO_PICTURES_CPP} ${KIVO_ICON_ICO} ${_kivo_pngs})
