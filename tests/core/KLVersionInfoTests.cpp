// TKLVersionInfo over this test program's own version data and over small files written for
// the test.
#include "support/AllocCounter.h"
#include "core/KLVersionInfo.h"
#include "core/VersionApi.h"
#include "VersionImages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace VersionImages;
using VersionBlockWriter::Build;

// Another program's version data: 2.3.4.5, German / 1200.
std::string OtherProgram()
{
    auto Data = StandardData();
    Data.FileVersion[0] = 2;
    Data.FileVersion[1] = 3;
    Data.FileVersion[2] = 4;
    Data.FileVersion[3] = 5;
    Data.Language = 0x0407;
    Data.CodePage = 0x04B0;
    Data.Strings = { { "FileVersion", "2.3.4.5" } };
    return WriteTempFile(MakePe(Build(Data)).Bytes, "other.exe");
}

void ExpectOwnProgram(TKLVersionInfo& Info)
{
    EXPECT_TRUE(Info.HaveVersionInfo());
    EXPECT_EQ(Info.Language(), 2057);
    EXPECT_EQ(Info.CharSet(), 1252);
    EXPECT_EQ(Info.TranslationKey(), "080904E4");
    EXPECT_EQ(Info.FileVersionMS(), 65536);
    EXPECT_EQ(Info.FileVersionLS(), 0);
    EXPECT_LT(Info.Signature(), 0);
    EXPECT_EQ(Info.GetValue("FileVersion"), "1.0.0.0");
}

TEST(KLVersionInfo, NewInstanceDescribesTheRunningProgram)
{
    TKLVersionInfo Info;
    EXPECT_EQ(Info.FileName(), VersionApi::RunningProgramPath());
    EXPECT_TRUE(Info.AutoGetInfo());
    ExpectOwnProgram(Info);
    EXPECT_EQ(static_cast<uint32_t>(Info.Signature()), 0xFEEF04BDu);
    EXPECT_EQ(Info.StrucVersion(), 0x10000);
    EXPECT_EQ(Info.ProductVersionMS(), 65536);
    EXPECT_EQ(Info.ProductVersionLS(), 0);
    EXPECT_EQ(Info.FileFlagsMask(), 0x3F);
    EXPECT_EQ(Info.FileFlags(), 0);
    EXPECT_EQ(Info.FileOS(), 4);
    EXPECT_EQ(Info.FileType(), 1);
    EXPECT_EQ(Info.FileSubtype(), 0);
    EXPECT_EQ(Info.FileDateMS(), 0);
    EXPECT_EQ(Info.FileDateLS(), 0);
    EXPECT_EQ(Info.GetValue("FileDescription"), "Kivo Admin Client Software");
    EXPECT_EQ(Info.GetValue("ProductName"), "Kivo Admin Client Software");
    EXPECT_EQ(Info.GetValue("OriginalFilename"), "KivoAdmin.exe");
    EXPECT_EQ(Info.GetValue("LegalCopyright"), "Copyright (C) 2026 Kivo Admin developers");
    EXPECT_EQ(Info.GetValue("CompanyName"), "");
    EXPECT_EQ(Info.GetValue("NoSuchName"), "No such VersionInfo");
}

TEST(KLVersionInfo, WritingFileNameReadsNothingUntilGetFileInfo)
{
    TKLVersionInfo Info;
    const std::string Other = OtherProgram();
    Info.SetFileName(Other);
    EXPECT_EQ(Info.FileName(), Other);
    ExpectOwnProgram(Info);

    Info.GetFileInfo();
    EXPECT_TRUE(Info.HaveVersionInfo());
    EXPECT_EQ(Info.Language(), 0x0407);
    EXPECT_EQ(Info.CharSet(), 1200);
    EXPECT_EQ(Info.TranslationKey(), "040704B0");
    EXPECT_EQ(Info.FileVersionMS(), 0x00020003);
    EXPECT_EQ(Info.FileVersionLS(), 0x00040005);
    EXPECT_EQ(Info.GetValue("FileVersion"), "2.3.4.5");
}

TEST(KLVersionInfo, AutoGetInfoReadsOnlyOnAChange)
{
    TKLVersionInfo Info;
    const std::string Other = OtherProgram();
    Info.SetFileName(Other);

    Info.SetAutoGetInfo(true); // unchanged: nothing happens
    EXPECT_EQ(Info.FileName(), Other);
    ExpectOwnProgram(Info);

    Info.SetAutoGetInfo(false); // reads whatever FileName names now
    EXPECT_FALSE(Info.AutoGetInfo());
    EXPECT_EQ(Info.FileName(), Other);
    EXPECT_EQ(Info.GetValue("FileVersion"), "2.3.4.5");

    Info.SetFileName("/nonexistent/KivoAdmin.exe");
    Info.SetAutoGetInfo(false); // unchanged again
    EXPECT_TRUE(Info.HaveVersionInfo());
    EXPECT_EQ(Info.GetValue("FileVersion"), "2.3.4.5");

    Info.SetAutoGetInfo(true); // back to the running program, read at once
    EXPECT_EQ(Info.FileName(), VersionApi::RunningProgramPath());
    ExpectOwnProgram(Info);
}

TEST(KLVersionInfo, FailedReadKeepsTheEarlierDescription)
{
    TKLVersionInfo Info;
    const std::string NoVersion = WriteTempFile(TBytes(256, 0x5A), "plain.bin");
    const std::string Truncated = WriteTempFile(
        [] {
            TBytes Image = MakePe(StandardBlock()).Bytes;
            Image.resize(Image.size() - 8);
            return Image;
        }(),
        "truncated.exe");
    // A FIFO with no writer: opening it for reading would wait for ever.
    const std::string Fifo = testing::TempDir() + "kivo-version-fifo";
    ::unlink(Fifo.c_str());
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    for (const std::string& Name : { std::string("/nonexistent/KivoAdmin.exe"), NoVersion,
             Truncated, testing::TempDir(), std::string(), Fifo }) {
        SCOPED_TRACE(Name);
        Info.SetFileName(Name);
        Info.GetFileInfo();
        EXPECT_FALSE(Info.HaveVersionInfo());
        EXPECT_EQ(Info.Language(), 2057);
        EXPECT_EQ(Info.CharSet(), 1252);
        EXPECT_EQ(Info.TranslationKey(), "080904E4");
        EXPECT_EQ(Info.FileVersionMS(), 65536);
        EXPECT_LT(Info.Signature(), 0);
        EXPECT_EQ(Info.GetValue("FileVersion"), "No such VersionInfo");
    }
}

TEST(KLVersionInfo, RepeatedReadsHoldOneBufferAtATime)
{
    TKLVersionInfo Info;
    const std::string Other = OtherProgram();
    Info.GetFileInfo();
    const long Before = LiveHeapBlocks();
    for (int I = 0; I < 50; ++I) {
        Info.SetFileName(I % 2 ? Other : VersionApi::RunningProgramPath());
        Info.GetFileInfo();
        ASSERT_TRUE(Info.HaveVersionInfo());
        (void)Info.GetValue("FileVersion");
    }
    Info.SetFileName(VersionApi::RunningProgramPath());
    Info.GetFileInfo();
    EXPECT_EQ(LiveHeapBlocks(), Before);
    ExpectOwnProgram(Info);
}

} // namespace
