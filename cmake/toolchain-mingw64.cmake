# SPDX-License-Identifier: MIT
# Cross build for 64-bit Windows with Debian's mingw-w64 (x86_64-w64-mingw32), POSIX thread
# model, so that std::thread and std::mutex work. The test programs run under wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_kivo_mingw x86_64-w64-mingw32)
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
