// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <string>

// A time as strftime writes it with format (at most 63 characters), in UTC or the local zone.
std::string ClockText(std::chrono::system_clock::time_point when, const char* format, bool utc);
