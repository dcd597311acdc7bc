// SPDX-License-Identifier: MIT
#include "core/Base64.h"

#include <algorithm>
#include <cstdint>

namespace {

// Converts bytes to base64 text and back, three bytes to four characters. Both directions share
// this alphabet: the encoder indexes it with six bits, the decoder takes a character's position as
// those bits.
const char Base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

std::string EncodeBase64(std::string_view bytes)
{
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
        // n bytes fill n + 1 characters: "M" gives group 0x4D0000 and so "TQ==".
        for (std::size_t k = 0; k < 4; ++k)
            text += k <= n ? Base64Alphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return text;
}

std::optional<std::string> DecodeBase64(std::string_view text)
{
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    // One leftover character holds six bits, too few for a byte.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string bytes;
    std::uint32_t group = 0;
    int bits = 0;
    for (const char c : text) {
        const char* found = std::find(Base64Alphabet, Base64Alphabet + 64, c);
        if (found == Base64Alphabet + 64)
            return std::nullopt;
        // Old bits may shift out at the top; only the lowest unread ones, fewer than eight, still
        // count.
        group = (group << 6) | static_cast<std::uint32_t>(found - Base64Alphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += char((group >> bits) & 0xFF);
        }
    }
    return bytes;
}
