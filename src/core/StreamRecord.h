// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

// One stream record split into its fields: name TAB viewers TAB available [TAB ignored...].
// Missing fields are empty; only the exact bytes "1" mean available.
struct TStreamRecord
{
    std::string_view Name;
    std::string_view Viewers;
    std::string_view Available;

    bool IsAvailable() const noexcept { return Available == "1"; }
};

TStreamRecord SplitStreamRecord(std::string_view line) noexcept;
