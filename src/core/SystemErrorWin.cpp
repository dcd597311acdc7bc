// SPDX-License-Identifier: MIT
#include "core/SystemError.h"

#include <windows.h>

// Asks Windows for the code's message and trims trailing line ends and spaces; a failed lookup
// leaves text null and yields an empty string.
std::string SystemErrorDescription(int code)
{
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string description(text ? text : "", text ? length : 0);
    // FormatMessageA allocated this buffer, so it is freed once copied.
    LocalFree(text);
    while (!description.empty()
        && (description.back() == '\r' || description.back() == '\n' || description.back() == ' '))
        description.pop_back();
    return description;
}
