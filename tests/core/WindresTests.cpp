// SPDX-License-Identifier: MIT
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

// Parses the .res file that windres produced into a list of resources and checks the version
// block, icon and manifest in it. ReadRes walks the entries in file order, with ReadId, U16 and
// U32 decoding the little-endian fields, and Find then picks a resource by its numeric type. The
// version data must equal, byte for byte, what VersionApi returns for the running test program.
// Without a configured .res path the test is skipped.
struct TResource
{
    std::u16string Type; // a name, or the id as one unit with Id set
    std::u16string Name;
    // Stays -1 when the type is a string. An ordinal is 16 bits wide, so it can't collide with -1,
    // and its string stays empty.
    int TypeId = -1;
    int NameId = -1;
    uint16_t Language = 0;
    std::vector<uint8_t> Data;
};

uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    // The top byte is widened first because a byte of 128 or more shifted by 24 would overflow a
    // signed int.
    return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16)
        | (uint32_t { b.at(at + 3) } << 24);
}

uint16_t U16(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

// A name or an ordinal of a .res header; returns the offset after it.
size_t ReadId(const std::vector<uint8_t>& b, size_t at, std::u16string& name, int& id)
{
    // A leading 0xFFFF unit announces an ordinal: FF FF 10 00 gives id 16 and moves on by 4 bytes.
    // Anything else is UTF-16 text up to a zero unit.
    if (U16(b, at) == 0xFFFF) {
        id = U16(b, at + 2);
        return at + 4;
    }
    for (; U16(b, at) != 0; at += 2)
        name += static_cast<char16_t>(U16(b, at));
    return at + 2;
}

std::vector<TResource> ReadRes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b(
        (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<TResource> resources;
    for (size_t at = 0; at + 8 <= b.size();) {
        const uint32_t dataSize = U32(b, at);
        const uint32_t headerSize = U32(b, at + 4);
        TResource r;
        size_t p = ReadId(b, at + 8, r.Type, r.TypeId);
        p = ReadId(b, p, r.Name, r.NameId);
        // The fixed fields start on a 4-byte boundary after the two ids. The language follows a
        // 4-byte data version and 2-byte memory flags, hence offset 6.
        p = (p + 3) & ~size_t { 3 };
        r.Language = U16(b, p + 6);
        r.Data.assign(b.begin() + at + headerSize, b.begin() + at + headerSize + dataSize);
        // Entries without data, such as the empty one that opens a 32-bit .res file, are left out.
        if (dataSize)
            resources.push_back(std::move(r));
        // Entries are padded to 4 bytes: a 32-byte header with 5 data bytes at offset 0 puts the
        // next entry at 40.
        at = (at + headerSize + dataSize + 3) & ~size_t { 3 };
    }
    return resources;
}

// Returns the first match, or null. The pointer goes into the vector, so it holds only while that
// is unchanged.
const TResource* Find(const std::vector<TResource>& all, int typeId)
{
    for (const TResource& r : all) {
        if (r.TypeId == typeId)
            return &r;
    }
    return nullptr;
}

TEST(WindowsResourceScript, MatchesTheEmbeddedBlockIconAndManifest)
{
#ifndef KIVO_WINDRES_RES
    GTEST_SKIP() << "x86_64-w64-mingw32-windres not found at configure time";
#else
    const std::vector<TResource> all = ReadRes(KIVO_WINDRES_RES);

    const TResource* version = Find(all, 16);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->NameId, 1);
    EXPECT_EQ(version->Language, 2057);
    const std::string self = VersionApi::RunningProgramPath();
    const uint32_t size = VersionApi::GetFileVersionInfoSizeA(self.c_str(), nullptr);
    ASSERT_NE(size, 0u);
    std::vector<uint8_t> buffer(size);
    ASSERT_TRUE(VersionApi::GetFileVersionInfoA(self.c_str(), 0, size, buffer.data()));
    // The block begins with its own length, so buffer bytes beyond it stay out of the comparison.
    const size_t blockSize = U16(buffer, 0);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + blockSize), version->Data);

    const TResource* group = Find(all, 14);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Name, u"MAINICON");
    EXPECT_EQ(group->Language, 2057);
    // The count ends a 6-byte group header, so the first image's entry starts at offset 6.
    ASSERT_EQ(U16(group->Data, 4), 1); // one image
    EXPECT_EQ(group->Data.at(6), 32); // width
    EXPECT_EQ(group->Data.at(7), 32); // height
    EXPECT_EQ(group->Data.at(8), 16); // colours
    EXPECT_EQ(U16(group->Data, 12), 4); // bits per pixel
    const TResource* icon = Find(all, 3);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(U16(icon->Data, 14), 4); // BITMAPINFOHEADER biBitCount

    const TResource* manifest = Find(all, 24);
    ASSERT_NE(manifest, nullptr);
    EXPECT_EQ(manifest->NameId, 1);
    EXPECT_EQ(manifest->Language, 1033);
    const std::string xml(manifest->Data.begin(), manifest->Data.end());
    EXPECT_EQ(xml.find('\n'), std::string::npos);
    // Each part is sought on its own, so their order is not checked.
    for (const char* part : { "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" "
                              "manifestVersion=\"1.0\">",
             "<assemblyIdentity type=\"win32\" name=\"company\" version=\"" PROJECT_VERSION
             "\" processorArchitecture=\"amd64\"/>",
             "<description>not necessary</description>",
             "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" "
             "processorArchitecture=\"amd64\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"",
             "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
             "<dpiAware "
             "xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>" })
        EXPECT_NE(xml.find(part), std::string::npos) << part;
#endif
}

} // namespace
