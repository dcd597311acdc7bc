# SPDX-License-Identifier: MIT
# Cross build for 32-bit Windows (x86, which runs on 32- and 64-bit Windows alike) with Debian's
# mingw-w64 (i686-w64-mingw32), POSIX thread model, so that std::thread and std::mutex work. The
# test programs run under Wine's 32-bit side (wine32).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(_kivo_mingw i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
