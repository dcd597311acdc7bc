// SPDX-License-Identifier: MIT
#include "core/SystemError.h"

#include <cstring>

// Looks the number up with strerror; null becomes an empty string.
std::string SystemErrorDescription(int code)
{
    const char* text = std::strerror(code);
    return text ? text : "";
}
