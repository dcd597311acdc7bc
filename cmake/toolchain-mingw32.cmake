# SPDX-License-Identifier: MIT
# Cross build for 32-bit Windows (x86, which runs on 32- and 64-bit Windows alike) with Debian's
# mingw-w64 (i686-w64-mingw32), POSIX thread model, so that std::thread and std::mutex work. The
# test programs run under Wine's 32-bit side (wine32).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(_kivo_mingw i686-w64-mingw32)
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
