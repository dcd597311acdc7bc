# SPDX-License-Identifier: MIT
# What both Windows cross builds share, once CMAKE_SYSTEM_PROCESSOR and _kivo_mingw (the
# mingw-w64 triplet) are set: Debian's POSIX-thread compilers, the target's own root, and a
# statically linked runtime.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${_kivo_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_kivo_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_kivo_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_kivo_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ and C runtimes and winpthread linked in: a program is one .exe that Wine (or a
# Windows machine) runs without DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
