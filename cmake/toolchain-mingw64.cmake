# SPDX-License-Identifier: MIT
# Cross build for 64-bit Windows with Debian's mingw-w64 (x86_64-w64-mingw32), POSIX thread
# model, so that std::thread and std::mutex work. The test programs run under wine64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_kivo_mingw x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
