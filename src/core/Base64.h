// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Bytes that are not text, written where only text goes (a JSON member, a command line).
std::string EncodeBase64(std::string_view bytes);
// Standard alphabet, "=" padding optional; empty when text is not base64.
std::optional<std::string> DecodeBase64(std::string_view text);
