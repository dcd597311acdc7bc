// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

// The system's controls take UTF-16, while the window's rules keep bytes in the system's ANSI
// code page, which is what the server is sent and what it sends.
std::wstring WideFromAnsi(std::string_view bytes);
std::string AnsiFromWide(std::wstring_view text);

// Text from the server as shown: each control character as its mark, so that a name or a
// status cannot break a line or reorder what follows.
std::wstring MarkedText(std::string_view bytes);

// Text as a search without regard to case compares it: lower case by the user's locale, in
// UTF-8. A name is folded as shown (MarkedText), the filter's text as typed.
std::string FoldedText(std::wstring_view text);
// A name as the filter compares it: as shown, folded.
std::string FoldedName(std::string_view bytes);
