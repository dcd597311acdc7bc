// SPDX-License-Identifier: MIT
#include "VersionImages.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace VersionImages {

using namespace VersionBlockWriter;

// Stores the low byte first, so 0x8664 becomes 64 86. The access through at() throws
// std::out_of_range when the field does not fit, so a wrong offset fails the test instead of
// growing the buffer.
void Put16(TBytes& bytes, size_t at, uint16_t value)
{
    bytes.at(at) = static_cast<uint8_t>(value);
    bytes.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

void Put32(TBytes& bytes, size_t at, uint32_t value)
{
    Put16(bytes, at, static_cast<uint16_t>(value));
    Put16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

static void Put64(TBytes& bytes, size_t at, uint64_t value)
{
    Put32(bytes, at, static_cast<uint32_t>(value));
    Put32(bytes, at + 4, static_cast<uint32_t>(value >> 32));
}

uint16_t Get16(const TBytes& bytes, size_t at)
{
    return static_cast<uint16_t>(bytes.at(at) | (bytes.at(at + 1) << 8));
}

TVersionData StandardData()
{
    TVersionData data;
    for (int i = 0; i < 4; ++i)
        data.FileVersion[i] = data.ProductVersion[i] = i == 0 ? 1 : 0;
    data.FileFlagsMask = 0x3F;
    data.FileOS = 4;
    data.FileType = 1;
    data.Language = 0x0809;
    data.CodePage = 0x04E4;
    data.Strings = { { "CompanyName", "" }, { "FileDescription", "Kivo Admin Client Software" },
        { "FileVersion", "1.0.0.0" }, { "LegalCopyright", "Copyright (C) 2026" } };
    return data;
}

TNode StandardTree()
{
    const TVersionData data = StandardData();
    std::vector<TNode> strings;
    for (const auto& [key, value] : data.Strings)
        strings.push_back(Text(key, value));
    TNode root = Binary("VS_VERSION_INFO", FixedInfo(data));
    root.Children.push_back(
        Branch("StringFileInfo", 1, { Branch(TableKey(data), 1, std::move(strings)) }));
    // These bytes are 0x0809 and 0x04E4 as little-endian words. They are written out by hand while
    // the table key above comes from the data, so a change to Language or CodePage in StandardData
    // must be repeated here.
    root.Children.push_back(
        Branch("VarFileInfo", 1, { Binary("Translation", { 0x09, 0x08, 0xE4, 0x04 }) }));
    return root;
}

// Headers and resource section are built in separate buffers and joined at the end. Inside the
// section, directory entries hold offsets from its start, while data entries hold RVAs; the
// returned offsets are file offsets.
TPeImage MakePe(const TBytes& block, const TPeOptions& options)
{
    constexpr uint32_t SectionRva = 0x1000;
    constexpr size_t SectionAt = 0x200;
    const size_t optionalSize = options.Pe32Plus ? 240 : 224;
    TPeImage image;
    TBytes& b = image.Bytes;
    // Zero-filled to exactly SectionAt bytes, because the section is later appended at the end and
    // must land there. The PE32+ headers end at 0x170, so they fit.
    b.assign(SectionAt, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, 0x40);
    std::memcpy(&b[0x40], "PE\0\0", 4);
    const size_t coff = 0x44;
    Put16(b, coff, options.Pe32Plus ? 0x8664 : 0x14C);
    Put16(b, coff + 2, 1);
    Put16(b, coff + 16, static_cast<uint16_t>(optionalSize));
    const size_t optional = coff + 20;
    Put16(b, optional, options.Pe32Plus ? 0x20B : 0x10B);
    Put32(b, optional + (options.Pe32Plus ? 108 : 92), 16);
    const size_t directories = optional + (options.Pe32Plus ? 112 : 96);
    const size_t sections = optional + optionalSize;
    std::memcpy(&b[sections], ".rsrc", 5);

    // Resource section: root (types) -> names -> languages -> data entries -> blocks.
    TBytes r;
    // Reserves a 16-byte header plus 8 bytes per entry and returns its offset in the section. The
    // zero fill leaves the count of named entries at 0.
    auto directory = [&r](uint16_t numbered) {
        const size_t at = r.size();
        r.resize(at + 16 + 8 * size_t { numbered });
        Put16(r, at + 14, numbered);
        return at;
    };
    // A target with the high bit set leads to another directory; without it, to a data entry.
    auto entry = [&r](size_t dirAt, int index, uint32_t id, uint32_t target) {
        Put32(r, dirAt + 16 + 8 * index, id);
        Put32(r, dirAt + 16 + 8 * index + 4, target);
    };
    const uint16_t types = static_cast<uint16_t>(options.TypesBefore.size() + 1);
    // All directories are reserved before any entry is filled, since entries need the offsets of
    // later ones. With default options they lie at 0, 24 and 48, the data entries at 72 and the
    // block at 104.
    const size_t root = directory(types);
    const size_t names = directory(1);
    const size_t languages = directory(options.SecondLanguage ? 2 : 1);
    for (size_t i = 0; i < options.TypesBefore.size(); ++i)
        entry(root, static_cast<int>(i), options.TypesBefore[i], 0x80000000u | names);
    entry(root, types - 1, options.VersionType, 0x80000000u | names);
    entry(names, 0, 1, 0x80000000u | languages);
    const size_t data = r.size();
    // Room for two 16-byte data entries even when there is one language; the second then stays
    // zero.
    r.resize(data + 32);
    entry(languages, 0, 0x0809, static_cast<uint32_t>(data));
    if (options.SecondLanguage)
        entry(languages, 1, 0x0409, static_cast<uint32_t>(data + 16));
    const size_t blockAt = r.size();
    r.insert(r.end(), block.begin(), block.end());
    Put32(r, data, static_cast<uint32_t>(SectionRva + blockAt));
    Put32(r, data + 4, static_cast<uint32_t>(block.size()));
    if (options.SecondLanguage) {
        // The first block may have any length, so the second is brought back to a 4-byte boundary.
        while (r.size() % 4)
            r.push_back(0);
        const size_t otherAt = r.size();
        TVersionData other = StandardData();
        other.Language = 0x0409;
        const TBytes otherBlock = Build(other);
        r.insert(r.end(), otherBlock.begin(), otherBlock.end());
        Put32(r, data + 16, static_cast<uint32_t>(SectionRva + otherAt));
        Put32(r, data + 20, static_cast<uint32_t>(otherBlock.size()));
    }

    // The resource directory is number 2 in the table of 8-byte entries, hence offset 16. The
    // sizes here must be taken after the last append to r.
    Put32(b, directories + 16, SectionRva);
    Put32(b, directories + 20, static_cast<uint32_t>(r.size()));
    Put32(b, sections + 8, static_cast<uint32_t>(r.size()));
    Put32(b, sections + 12, SectionRva);
    Put32(b, sections + 16, static_cast<uint32_t>(r.size()));
    Put32(b, sections + 20, SectionAt);
    b.insert(b.end(), r.begin(), r.end());
    image.RootDirectory = SectionAt + root;
    // The version type is entered after all of TypesBefore, so its entry is the last one of the
    // root.
    image.TypeEntry = SectionAt + root + 16 + 8 * (types - 1);
    image.DataEntry = SectionAt + data;
    image.Block = SectionAt + blockAt;
    return image;
}

// Lays out the file header, section names, block and section table in that order. The header's
// table fields are filled last, once the table's offset is known.
TElfImage MakeElf(const TBytes& block, bool elf64, const std::string& sectionName)
{
    const size_t headerSize = elf64 ? 64 : 52;
    const size_t entrySize = elf64 ? 64 : 40;
    TElfImage image;
    TBytes& b = image.Bytes;
    b.assign(headerSize, 0);
    std::memcpy(b.data(),
        "\x7F"
        "ELF",
        4);
    b[4] = elf64 ? 2 : 1;
    b[5] = 1;
    b[6] = 1;
    // The explicit length keeps the leading NUL, at which a plain literal would end. The names
    // then start at 1 and 11, the indexes the section headers below use.
    const std::string names = std::string("\0.shstrtab\0", 11) + sectionName + '\0';
    const size_t namesAt = b.size();
    b.insert(b.end(), names.begin(), names.end());
    // With the default name in a 64-bit file, the names end at 64 + 25 = 89 and the block starts
    // at 92.
    while (b.size() % 4)
        b.push_back(0);
    image.Block = b.size();
    b.insert(b.end(), block.begin(), block.end());
    while (b.size() % 8)
        b.push_back(0);
    const size_t table = b.size();
    // Entry 0 stays all zero, as ELF reserves it for the null section.
    b.resize(table + 3 * entrySize);
    auto section = [&](int index, uint32_t name, uint32_t type, uint64_t offset, uint64_t size) {
        const size_t at = table + index * entrySize;
        Put32(b, at, name);
        Put32(b, at + 4, type);
        if (elf64) {
            Put64(b, at + 0x18, offset);
            Put64(b, at + 0x20, size);
        } else {
            Put32(b, at + 0x10, static_cast<uint32_t>(offset));
            Put32(b, at + 0x14, static_cast<uint32_t>(size));
        }
        return at;
    };
    section(1, 1, 3, namesAt, names.size());
    image.SectionHeader = section(2, 11, 1, image.Block, block.size());
    if (elf64) {
        // Table offset, entry size, entry count and the index of the section holding the names;
        // the 32-bit branch writes the same four at its own offsets.
        Put64(b, 0x28, table);
        Put16(b, 0x3A, static_cast<uint16_t>(entrySize));
        Put16(b, 0x3C, 3);
        Put16(b, 0x3E, 1);
    } else {
        Put32(b, 0x20, static_cast<uint32_t>(table));
        Put16(b, 0x2E, static_cast<uint16_t>(entrySize));
        Put16(b, 0x30, 3);
        Put16(b, 0x32, 1);
    }
    return image;
}

namespace {

// The files written go as the test process ends: a run leaves nothing in the temporary folder.
struct TTempFiles
{
    std::vector<std::string> Paths;
    ~TTempFiles()
    {
        for (const std::string& path : Paths)
            std::remove(path.c_str());
    }
};

TTempFiles& TempFiles()
{
    // Built on first use and destroyed at normal process exit, which is when the files are
    // removed.
    static TTempFiles files;
    return files;
}

} // namespace

std::string WriteTempFile(const TBytes& bytes, const std::string& name)
{
    // Each test runs in its own process, maybe in parallel with the others.
    const std::string path
        = testing::TempDir() + "kivo-about-" + std::to_string(getpid()) + "-" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(
        reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check below also catches a write that fails only then. A
    // failure is recorded, but the path is still registered and returned.
    out.close();
    EXPECT_TRUE(out) << path;
    TempFiles().Paths.push_back(path);
    return path;
}

} // namespace VersionImages
