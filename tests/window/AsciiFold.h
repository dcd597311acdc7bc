// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

// Lower-cases ASCII: enough of a face's fold for the names of these tests.
inline std::string AsciiFold(std::string_view text)
{
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return folded;
}
