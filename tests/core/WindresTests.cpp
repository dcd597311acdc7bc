// The Windows resource script, compiled by windres, must hold the very version block that the
// Linux program carries, plus the icon group and the manifest.
#include "core/VersionApi.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

struct TResource
{
    std::u16string Type; // a name, or the id as one unit with Id set
    std::u16string Name;
    int TypeId = -1;
    int NameId = -1;
    uint16_t Language = 0;
    std::vector<uint8_t> Data;
};

uint32_t U32(const std::vector<uint8_t>& B, size_t At)
{
    return B.at(At) | (B.at(At + 1) << 8) | (B.at(At + 2) << 16)
        | (uint32_t { B.at(At + 3) } << 24);
}

uint16_t U16(const std::vector<uint8_t>& B, size_t At)
{
    return static_cast<uint16_t>(B.at(At) | (B.at(At + 1) << 8));
}

// A name or an ordinal of a .res header; returns the offset after it.
size_t ReadId(const std::vector<uint8_t>& B, size_t At, std::u16string& Name, int& Id)
{
    if (U16(B, At) == 0xFFFF) {
        Id = U16(B, At + 2);
        return At + 4;
    }
    for (; U16(B, At) != 0; At += 2)
        Name += static_cast<char16_t>(U16(B, At));
    return At + 2;
}

std::vector<TResource> ReadRes(const std::string& Path)
{
    std::ifstream In(Path, std::ios::binary);
    const std::vector<uint8_t> B(
        (std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    std::vector<TResource> Resources;
    for (size_t At = 0; At + 8 <= B.size();) {
        const uint32_t DataSize = U32(B, At);
        const uint32_t HeaderSize = U32(B, At + 4);
        TResource R;
        size_t P = ReadId(B, At + 8, R.Type, R.TypeId);
        P = ReadId(B, P, R.Name, R.NameId);
        P = (P + 3) & ~size_t { 3 };
        R.Language = U16(B, P + 6);
        R.Data.assign(B.begin() + At + HeaderSize, B.begin() + At + HeaderSize + DataSize);
        if (DataSize)
            Resources.push_back(std::move(R));
        At = (At + HeaderSize + DataSize + 3) & ~size_t { 3 };
    }
    return Resources;
}

const TResource* Find(const std::vector<TResource>& All, int TypeId)
{
    for (const TResource& R : All) {
        if (R.TypeId == TypeId)
            return &R;
    }
    return nullptr;
}

TEST(WindowsResourceScript, MatchesTheEmbeddedBlockIconAndManifest)
{
#ifndef KIVO_WINDRES_RES
    GTEST_SKIP() << "x86_64-w64-mingw32-windres not found at configure time";
#else
    const std::vector<TResource> All = ReadRes(KIVO_WINDRES_RES);

    const TResource* Version = Find(All, 16);
    ASSERT_NE(Version, nullptr);
    EXPECT_EQ(Version->NameId, 1);
    EXPECT_EQ(Version->Language, 2057);
    const std::string Self = VersionApi::RunningProgramPath();
    const uint32_t Size = VersionApi::GetFileVersionInfoSizeA(Self.c_str(), nullptr);
    ASSERT_NE(Size, 0u);
    std::vector<uint8_t> Buffer(Size);
    ASSERT_TRUE(VersionApi::GetFileVersionInfoA(Self.c_str(), 0, Size, Buffer.data()));
    const size_t BlockSize = U16(Buffer, 0);
    EXPECT_EQ(std::vector<uint8_t>(Buffer.begin(), Buffer.begin() + BlockSize), Version->Data);

    const TResource* Group = Find(All, 14);
    ASSERT_NE(Group, nullptr);
    EXPECT_EQ(Group->Name, u"MAINICON");
    EXPECT_EQ(Group->Language, 2057);
    ASSERT_EQ(U16(Group->Data, 4), 1); // one image
    EXPECT_EQ(Group->Data.at(6), 32); // width
    EXPECT_EQ(Group->Data.at(7), 32); // height
    EXPECT_EQ(Group->Data.at(8), 16); // colours
    EXPECT_EQ(U16(Group->Data, 12), 4); // bits per pixel
    const TResource* Icon = Find(All, 3);
    ASSERT_NE(Icon, nullptr);
    EXPECT_EQ(U16(Icon->Data, 14), 4); // BITMAPINFOHEADER biBitCount

    const TResource* Manifest = Find(All, 24);
    ASSERT_NE(Manifest, nullptr);
    EXPECT_EQ(Manifest->NameId, 1);
    EXPECT_EQ(Manifest->Language, 1033);
    const std::string Xml(Manifest->Data.begin(), Manifest->Data.end());
    EXPECT_EQ(Xml.find('\n'), std::string::npos);
    for (const char* Part : { "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" "
                              "manifestVersion=\"1.0\">",
             "<assemblyIdentity type=\"win32\" name=\"company\" version=\"1.0.0.0\" "
             "processorArchitecture=\"X86\"/>",
             "<description>not necessary</description>",
             "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" "
             "processorArchitecture=\"X86\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"" })
        EXPECT_NE(Xml.find(Part), std::string::npos) << Part;
#endif
}

} // namespace
