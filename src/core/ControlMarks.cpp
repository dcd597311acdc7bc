// SPDX-License-Identifier: MIT
#include "core/ControlMarks.h"

bool IsControlCharacter(char32_t c) noexcept
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F
        || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

char32_t ControlMark(char32_t c) noexcept
{
    // Unicode's control pictures: U+2400 plus the code for C0, U+2421 for DEL. The other
    // controls have none.
    if (c < 0x20)
        return 0x2400 + c;
    if (c == 0x7F)
        return 0x2421;
    return IsControlCharacter(c) ? 0xFFFD : c;
}
