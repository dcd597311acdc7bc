// SPDX-License-Identifier: MIT
#include "core/ClockText.h"

#include <ctime>

// Splits the time into UTC or local calendar fields, then formats those through a fixed stack
// buffer.
std::string ClockText(std::chrono::system_clock::time_point when, const char* format, bool utc)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts {};
#ifdef _WIN32
    if (utc)
        gmtime_s(&parts, &seconds);
    else
        localtime_s(&parts, &seconds);
#else
    if (utc)
        gmtime_r(&seconds, &parts);
    else
        localtime_r(&seconds, &parts);
#endif
    char text[64];
    // strftime returns 0 when text plus NUL exceeds 64 bytes, giving an empty string, not a cut
    // one.
    return std::string(text, std::strftime(text, sizeof text, format, &parts));
}
