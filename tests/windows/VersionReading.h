// SPDX-License-Identifier: MIT
#pragma once

#include "core/VersionApi.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the version reader makes of one file, read through one set of version functions: the
// system's own or the portable ones. Texts are in UTF-8 whichever set gave them, so the two
// readings compare as texts; Encoded keeps the bytes as the reader handed them out.
struct TVersionReading
{
    static constexpr std::array<std::string_view, 10> Names { "CompanyName", "FileDescription",
        "FileVersion", "InternalName", "LegalCopyright", "LegalTrademarks", "OriginalFilename",
        "ProductName", "ProductVersion", "Comments" };

    bool HaveVersionInfo = false;
    std::int32_t Language = 0;
    std::int32_t CharSet = 0;
    std::string TranslationKey;
    std::array<std::int32_t, 13> Numbers {};
    std::array<std::string, 10> Texts;
    std::array<std::string, 10> Encoded;
};

// ANSI code page text, as the system's A functions give it, to UTF-8.
std::string AnsiToUtf8(const std::string& text);

TVersionReading ReadVersion(const VersionApi::TFunctions& functions, const std::string& file);

// The languages of the file's version resource, in the order of its resource directory. The
// portable reader takes the first; Windows' own lookup prefers the user's language, so the two
// read different blocks of a file that has several.
std::vector<std::uint16_t> VersionLanguages(const std::string& file);

// A Linux path as Wine's drive Z: names it.
std::string WindowsPath(const std::string& linuxPath);

// Every field where the two readings differ, by name; empty when they agree.
std::vector<std::string> Differences(
    const TVersionReading& system, const TVersionReading& portable);
