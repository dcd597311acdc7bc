// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// The operating system's own description of an error number (errno on POSIX; GetLastError's
// and Winsock's codes on Windows), without a line end; empty when it has none.
std::string SystemErrorDescription(int code);
