// SPDX-License-Identifier: MIT
// The version reader over Windows' own GetFileVersionInfoSizeA, GetFileVersionInfoA and
// VerQueryValueA (Wine's), held against the same reader over the portable parser, on this
// program's own resource (compiled by windres from the generated script) and on PE files that
// Debian packages install.
#include "VersionReading.h"
#include "core/KLVersionInfo.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Samples()
{
    std::vector<std::string> files { VersionApi::RunningProgramPath() };
    for (const char* path : {
#include "VersionSamples.inc"
         })
        files.push_back(WindowsPath(path));
    return files;
}

TEST(VersionApiTest, OwnResourceThroughTheSystemFunctions)
{
    TKLVersionInfo info; // the system's functions, on the running program
    EXPECT_TRUE(info.HaveVersionInfo());
    EXPECT_EQ(info.Language(), 2057);
    EXPECT_EQ(info.CharSet(), 1252);
    EXPECT_EQ(info.TranslationKey(), "080904E4");
    EXPECT_EQ(info.FileVersionMS(), PROJECT_VERSION_MS);
    EXPECT_EQ(info.FileVersionLS(), PROJECT_VERSION_LS);
    EXPECT_LT(info.Signature(), 0);
    EXPECT_EQ(info.GetValue("FileVersion"), PROJECT_VERSION);
    EXPECT_EQ(info.GetValue("FileDescription"), "Kivo Admin Client Software");
    EXPECT_EQ(info.GetValue("NoSuchName"), "No such VersionInfo");
}

TEST(VersionApiTest, SystemAndPortableReadersAgree)
{
    int compared = 0;
    for (const auto& file : Samples()) {
        if (VersionLanguages(file).size() > 1)
            continue; // the next test
        SCOPED_TRACE(file);
        const auto system = ReadVersion(VersionApi::SystemFunctions(), file);
        const auto portable = ReadVersion(VersionApi::PortableFunctions(), file);
        EXPECT_EQ(Differences(system, portable), std::vector<std::string> {});
        compared += system.HaveVersionInfo;
    }
    // Enough real resources that agreement says something.
    EXPECT_GE(compared, 10);
}

TEST(VersionApiTest, OfSeveralLanguagesThePortableReaderTakesTheFirst)
{
    for (const auto& file : Samples()) {
        const auto languages = VersionLanguages(file);
        if (languages.size() < 2)
            continue;
        SCOPED_TRACE(file);
        const auto portable = ReadVersion(VersionApi::PortableFunctions(), file);
        const auto system = ReadVersion(VersionApi::SystemFunctions(), file);
        // A block's translation names a sublanguage of its resource's language.
        const auto primary = [](int language) { return language & 0x3FF; };
        EXPECT_EQ(primary(portable.Language), primary(languages.front()));
        EXPECT_NE(std::find_if(languages.begin(), languages.end(),
                      [&](int l) { return primary(l) == primary(system.Language); }),
            languages.end());
        EXPECT_EQ(system.Numbers, portable.Numbers); // here the blocks differ in language only
    }
}

} // namespace
