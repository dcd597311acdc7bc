// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

// The error box's text: the message, with "." added when it is not empty and its last
// character sorts after ".". Bytes above 0x7F (the tail of any non-ASCII character) sort after
// it, as the character would.
std::string ErrorBoxText(std::string_view message);

// The message of the error being handled: what() of a standard exception, else "Unknown
// error". Call inside a catch block only.
std::string CurrentErrorMessage() noexcept;
