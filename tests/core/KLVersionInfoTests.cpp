// SPDX-License-Identifier: MIT
// TKLVersionInfo over this test program's own version data and over small files written for
// the test.
#include "VersionImages.h"
#include "core/KLVersionInfo.h"
#include "core/VersionApi.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace VersionImages;
using VersionBlockWriter::Build;

// Another program's version data: 2.3.4.5, German / 1200.
std::string OtherProgram()
{
    // Only what the tests read is changed; the rest stays as StandardData gives it. Replacing
    // Strings leaves FileVersion as the one named value in this file.
    auto data = StandardData();
    data.FileVersion[0] = 2;
    data.FileVersion[1] = 3;
    data.FileVersion[2] = 4;
    data.FileVersion[3] = 5;
    data.Language = 0x0407;
    data.CodePage = 0x04B0;
    data.Strings = { { "FileVersion", "2.3.4.5" } };
    return WriteTempFile(MakePe(Build(data)).Bytes, "other.exe");
}

// Called both after a read of the running program and after steps that must not read, where it
// shows that the old description is still held. FileName is not checked, because it may already
// name another file while these values still stand.
void ExpectOwnProgram(TKLVersionInfo& info)
{
    EXPECT_TRUE(info.HaveVersionInfo());
    EXPECT_EQ(info.Language(), 2057);
    EXPECT_EQ(info.CharSet(), 1252);
    // The key is both numbers as four hex digits each, language first: 2057 is 0809 and 1252 is
    // 04E4.
    EXPECT_EQ(info.TranslationKey(), "080904E4");
    EXPECT_EQ(info.FileVersionMS(), PROJECT_VERSION_MS);
    EXPECT_EQ(info.FileVersionLS(), PROJECT_VERSION_LS);
    // The signature has its top bit set, so it comes out negative as a signed number.
    EXPECT_LT(info.Signature(), 0);
    EXPECT_EQ(info.GetValue("FileVersion"), PROJECT_VERSION);
}

TEST(KLVersionInfo, NewInstanceDescribesTheRunningProgram)
{
    // The constructor reads the data itself: no GetFileInfo call stands between it and the checks.
    TKLVersionInfo info;
    EXPECT_EQ(info.FileName(), VersionApi::RunningProgramPath());
    EXPECT_TRUE(info.AutoGetInfo());
    ExpectOwnProgram(info);
    EXPECT_EQ(static_cast<uint32_t>(info.Signature()), 0xFEEF04BDu);
    EXPECT_EQ(info.StrucVersion(), 0x10000);
    EXPECT_EQ(info.ProductVersionMS(), PROJECT_VERSION_MS);
    EXPECT_EQ(info.ProductVersionLS(), PROJECT_VERSION_LS);
    EXPECT_EQ(info.FileFlagsMask(), 0x3F);
    EXPECT_EQ(info.FileFlags(), 0);
    EXPECT_EQ(info.FileOS(), 4);
    EXPECT_EQ(info.FileType(), 1);
    EXPECT_EQ(info.FileSubtype(), 0);
    EXPECT_EQ(info.FileDateMS(), 0);
    EXPECT_EQ(info.FileDateLS(), 0);
    EXPECT_EQ(info.GetValue("FileDescription"), "Kivo Admin Client Software");
    EXPECT_EQ(info.GetValue("ProductName"), "Kivo Admin Client Software");
    EXPECT_EQ(info.GetValue("OriginalFilename"), "KivoAdmin.exe");
    EXPECT_EQ(info.GetValue("LegalCopyright"), "Copyright (C) 2026 Kivo Admin developers");
    EXPECT_EQ(info.GetValue("CompanyName"), "");
    // An unknown name gives this text, not an empty string.
    EXPECT_EQ(info.GetValue("NoSuchName"), "No such VersionInfo");
}

TEST(KLVersionInfo, WritingFileNameReadsNothingUntilGetFileInfo)
{
    TKLVersionInfo info;
    const std::string other = OtherProgram();
    info.SetFileName(other);
    EXPECT_EQ(info.FileName(), other);
    // The name and the data now belong to different files, and stay so until GetFileInfo is
    // called.
    ExpectOwnProgram(info);

    info.GetFileInfo();
    EXPECT_TRUE(info.HaveVersionInfo());
    EXPECT_EQ(info.Language(), 0x0407);
    EXPECT_EQ(info.CharSet(), 1200);
    EXPECT_EQ(info.TranslationKey(), "040704B0");
    // The first two parts fill the high and low halves of MS, 2 and 3; the last two fill those of
    // LS, 4 and 5.
    EXPECT_EQ(info.FileVersionMS(), 0x00020003);
    EXPECT_EQ(info.FileVersionLS(), 0x00040005);
    EXPECT_EQ(info.GetValue("FileVersion"), "2.3.4.5");
}

TEST(KLVersionInfo, AutoGetInfoReadsOnlyOnAChange)
{
    TKLVersionInfo info;
    const std::string other = OtherProgram();
    info.SetFileName(other);

    // A setter that acted on every write of true would put the running program's path back into
    // FileName here.
    info.SetAutoGetInfo(true); // unchanged: nothing happens
    EXPECT_EQ(info.FileName(), other);
    ExpectOwnProgram(info);

    info.SetAutoGetInfo(false); // reads whatever FileName names now
    EXPECT_FALSE(info.AutoGetInfo());
    EXPECT_EQ(info.FileName(), other);
    EXPECT_EQ(info.GetValue("FileVersion"), "2.3.4.5");

    // A read of this missing file would turn HaveVersionInfo false, so the checks below would
    // notice one.
    info.SetFileName("/nonexistent/KivoAdmin.exe");
    info.SetAutoGetInfo(false); // unchanged again
    EXPECT_TRUE(info.HaveVersionInfo());
    EXPECT_EQ(info.GetValue("FileVersion"), "2.3.4.5");

    info.SetAutoGetInfo(true); // back to the running program, read at once
    EXPECT_EQ(info.FileName(), VersionApi::RunningProgramPath());
    ExpectOwnProgram(info);
}

TEST(KLVersionInfo, FailedReadKeepsTheEarlierDescription)
{
    TKLVersionInfo info;
    const std::string noVersion = WriteTempFile(TBytes(256, 0x5A), "plain.bin");
    const std::string truncated = WriteTempFile(
        [] {
            TBytes image = MakePe(StandardBlock()).Bytes;
            image.resize(image.size() - 8);
            return image;
        }(),
        "truncated.exe");
    // A FIFO with no writer: opening it for reading would wait for ever.
    const std::string fifo = testing::TempDir() + "kivo-version-fifo";
    ::unlink(fifo.c_str());
    // mkfifo fails if the path exists, so a FIFO left by an earlier run has to be unlinked first.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // One object goes through all six names, so only the first pass sees HaveVersionInfo fall from
    // true, and the numbers from the constructor's read must outlast every failure.
    for (const std::string& name : { std::string("/nonexistent/KivoAdmin.exe"), noVersion,
             truncated, testing::TempDir(), std::string(), fifo }) {
        SCOPED_TRACE(name);
        info.SetFileName(name);
        info.GetFileInfo();
        EXPECT_FALSE(info.HaveVersionInfo());
        EXPECT_EQ(info.Language(), 2057);
        EXPECT_EQ(info.CharSet(), 1252);
        EXPECT_EQ(info.TranslationKey(), "080904E4");
        EXPECT_EQ(info.FileVersionMS(), PROJECT_VERSION_MS);
        EXPECT_LT(info.Signature(), 0);
        // Named values do not outlast a failed read as the numbers do: even a known name gives the
        // text for a missing one.
        EXPECT_EQ(info.GetValue("FileVersion"), "No such VersionInfo");
    }
}

TEST(KLVersionInfo, RepeatedReadsHoldOneBufferAtATime)
{
    TKLVersionInfo info;
    const std::string other = OtherProgram();
    info.GetFileInfo();
    // The count is taken while the running program's data is held, so the test must end in that
    // same state to compare.
    const long before = LiveHeapBlocks();
    for (int i = 0; i < 50; ++i) {
        // Even passes read the running program and odd ones the other file, so the last pass, 49,
        // leaves the other file's data held.
        info.SetFileName(i % 2 ? other : VersionApi::RunningProgramPath());
        info.GetFileInfo();
        ASSERT_TRUE(info.HaveVersionInfo());
        (void)info.GetValue("FileVersion");
    }
    info.SetFileName(VersionApi::RunningProgramPath());
    info.GetFileInfo();
    // A buffer left behind by each read would show here as dozens of extra blocks.
    EXPECT_EQ(LiveHeapBlocks(), before);
    ExpectOwnProgram(info);
}

} // namespace
