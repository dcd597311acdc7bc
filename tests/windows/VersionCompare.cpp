// SPDX-License-Identifier: MIT
// kivo-version-compare: the comparison table of the two version readers, as Markdown.
// The program's own resource comes first, then the PE files the build found installed (read
// through Wine's drive Z:). Exits with 1 when the readers disagree anywhere.
#include "VersionReading.h"

#include <cstdio>
#include <string>

namespace {

// Reads each listed file twice, through the system's version functions and through the portable
// ones, and prints one Markdown table row per file. Differences decides whether the two readings
// agree, while main counts equal texts and numbers itself, index by index. The two small helpers
// only format numbers for the table.
std::string Hex(std::int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
}

std::string Version(std::int32_t ms, std::int32_t ls)
{
    // Made unsigned first, so a high part of 0x8000 or more does not shift down as a negative
    // number.
    const auto high = static_cast<std::uint32_t>(ms);
    const auto low = static_cast<std::uint32_t>(ls);
    return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "."
        + std::to_string(low >> 16) + "." + std::to_string(low & 0xFFFF);
}

} // namespace

int main()
{
    // Pairs the name shown in the table with the path that is opened.
    std::vector<std::pair<std::string, std::string>> files { { "(own resource, windres)",
        VersionApi::RunningProgramPath() } };
    for (const char* path : {
#include "VersionSamples.inc"
         })
        files.emplace_back(path, WindowsPath(path));

    std::printf(
        "| file | languages | version data | translation | file version (fixed) | signature | "
        "FileDescription | texts equal | numbers equal | bytes differ (ANSI vs UTF-8) "
        "| differences |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    bool allAgree = true;
    for (const auto& [shown, path] : files) {
        const auto system = ReadVersion(VersionApi::SystemFunctions(), path);
        const auto portable = ReadVersion(VersionApi::PortableFunctions(), path);
        const auto differences = Differences(system, portable);
        // A file with several languages is read in different ones by design (VersionReading.h).
        allAgree = allAgree && (differences.empty() || VersionLanguages(path).size() > 1);
        int textsEqual = 0;
        int bytesDiffer = 0;
        for (std::size_t i = 0; i < system.Texts.size(); ++i) {
            textsEqual += system.Texts[i] == portable.Texts[i];
            bytesDiffer += system.Encoded[i] != portable.Encoded[i];
        }
        int numbersEqual = 0;
        for (std::size_t i = 0; i < system.Numbers.size(); ++i)
            numbersEqual += system.Numbers[i] == portable.Numbers[i];
        std::string listed;
        for (const auto& field : differences)
            listed += (listed.empty() ? "" : ", ") + field;
        std::string languages;
        // Language ids have 16 bits, so the last four of the eight digits suffice: 00000409
        // becomes 0409.
        for (const auto language : VersionLanguages(path))
            languages += (languages.empty() ? "" : " ") + Hex(language).substr(4);
        // The indexes follow the order set in ReadVersion and Names: numbers 2 and 3 are the file
        // version, 0 the signature, text 1 FileDescription. These columns show the system's
        // reading only. The totals 10 and 13 must match the array sizes.
        std::printf("| %s | %s | %s / %s | %s / %s | %s | %s | %s | %d/10 | %d/13 | %d | %s |\n",
            shown.c_str(), languages.empty() ? "-" : languages.c_str(),
            system.HaveVersionInfo ? "yes" : "no", portable.HaveVersionInfo ? "yes" : "no",
            system.TranslationKey.c_str(), portable.TranslationKey.c_str(),
            Version(system.Numbers[2], system.Numbers[3]).c_str(), Hex(system.Numbers[0]).c_str(),
            system.Texts[1].c_str(), textsEqual, numbersEqual, bytesDiffer,
            listed.empty() ? "none" : listed.c_str());
    }
    return allAgree ? 0 : 1;
}
