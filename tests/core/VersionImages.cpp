#include "VersionImages.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace VersionImages {

using namespace VersionBlockWriter;

void Put16(TBytes& Bytes, size_t At, uint16_t Value)
{
    Bytes.at(At) = static_cast<uint8_t>(Value);
    Bytes.at(At + 1) = static_cast<uint8_t>(Value >> 8);
}

void Put32(TBytes& Bytes, size_t At, uint32_t Value)
{
    Put16(Bytes, At, static_cast<uint16_t>(Value));
    Put16(Bytes, At + 2, static_cast<uint16_t>(Value >> 16));
}

static void Put64(TBytes& Bytes, size_t At, uint64_t Value)
{
    Put32(Bytes, At, static_cast<uint32_t>(Value));
    Put32(Bytes, At + 4, static_cast<uint32_t>(Value >> 32));
}

uint16_t Get16(const TBytes& Bytes, size_t At)
{
    return static_cast<uint16_t>(Bytes.at(At) | (Bytes.at(At + 1) << 8));
}

TVersionData StandardData()
{
    TVersionData Data;
    for (int I = 0; I < 4; ++I)
        Data.FileVersion[I] = Data.ProductVersion[I] = I == 0 ? 1 : 0;
    Data.FileFlagsMask = 0x3F;
    Data.FileOS = 4;
    Data.FileType = 1;
    Data.Language = 0x0809;
    Data.CodePage = 0x04E4;
    Data.Strings = { { "CompanyName", "" }, { "FileDescription", "Kivo Admin Client Software" },
        { "FileVersion", "1.0.0.0" }, { "LegalCopyright", "Copyright (C) 2026" } };
    return Data;
}

TNode StandardTree()
{
    const TVersionData Data = StandardData();
    std::vector<TNode> Strings;
    for (const auto& [Key, Value] : Data.Strings)
        Strings.push_back(Text(Key, Value));
    TNode Root = Binary("VS_VERSION_INFO", FixedInfo(Data));
    Root.Children.push_back(
        Branch("StringFileInfo", 1, { Branch(TableKey(Data), 1, std::move(Strings)) }));
    Root.Children.push_back(
        Branch("VarFileInfo", 1, { Binary("Translation", { 0x09, 0x08, 0xE4, 0x04 }) }));
    return Root;
}

TPeImage MakePe(const TBytes& Block, const TPeOptions& Options)
{
    constexpr uint32_t KSectionRva = 0x1000;
    constexpr size_t KSectionAt = 0x200;
    const size_t OptionalSize = Options.Pe32Plus ? 240 : 224;
    TPeImage Image;
    TBytes& B = Image.Bytes;
    B.assign(KSectionAt, 0);
    B[0] = 'M';
    B[1] = 'Z';
    Put32(B, 0x3C, 0x40);
    std::memcpy(&B[0x40], "PE\0\0", 4);
    const size_t Coff = 0x44;
    Put16(B, Coff, Options.Pe32Plus ? 0x8664 : 0x14C);
    Put16(B, Coff + 2, 1);
    Put16(B, Coff + 16, static_cast<uint16_t>(OptionalSize));
    const size_t Optional = Coff + 20;
    Put16(B, Optional, Options.Pe32Plus ? 0x20B : 0x10B);
    Put32(B, Optional + (Options.Pe32Plus ? 108 : 92), 16);
    const size_t Directories = Optional + (Options.Pe32Plus ? 112 : 96);
    const size_t Sections = Optional + OptionalSize;
    std::memcpy(&B[Sections], ".rsrc", 5);

    // Resource section: root (types) -> names -> languages -> data entries -> blocks.
    TBytes R;
    auto Directory = [&R](uint16_t Numbered) {
        const size_t At = R.size();
        R.resize(At + 16 + 8 * size_t { Numbered });
        Put16(R, At + 14, Numbered);
        return At;
    };
    auto Entry = [&R](size_t DirAt, int Index, uint32_t Id, uint32_t Target) {
        Put32(R, DirAt + 16 + 8 * Index, Id);
        Put32(R, DirAt + 16 + 8 * Index + 4, Target);
    };
    const uint16_t Types = static_cast<uint16_t>(Options.TypesBefore.size() + 1);
    const size_t Root = Directory(Types);
    const size_t Names = Directory(1);
    const size_t Languages = Directory(Options.SecondLanguage ? 2 : 1);
    for (size_t I = 0; I < Options.TypesBefore.size(); ++I)
        Entry(Root, static_cast<int>(I), Options.TypesBefore[I], 0x80000000u | Names);
    Entry(Root, Types - 1, Options.VersionType, 0x80000000u | Names);
    Entry(Names, 0, 1, 0x80000000u | Languages);
    const size_t Data = R.size();
    R.resize(Data + 32);
    Entry(Languages, 0, 0x0809, static_cast<uint32_t>(Data));
    if (Options.SecondLanguage)
        Entry(Languages, 1, 0x0409, static_cast<uint32_t>(Data + 16));
    const size_t BlockAt = R.size();
    R.insert(R.end(), Block.begin(), Block.end());
    Put32(R, Data, static_cast<uint32_t>(KSectionRva + BlockAt));
    Put32(R, Data + 4, static_cast<uint32_t>(Block.size()));
    if (Options.SecondLanguage) {
        while (R.size() % 4)
            R.push_back(0);
        const size_t OtherAt = R.size();
        TVersionData Other = StandardData();
        Other.Language = 0x0409;
        const TBytes OtherBlock = Build(Other);
        R.insert(R.end(), OtherBlock.begin(), OtherBlock.end());
        Put32(R, Data + 16, static_cast<uint32_t>(KSectionRva + OtherAt));
        Put32(R, Data + 20, static_cast<uint32_t>(OtherBlock.size()));
    }

    Put32(B, Directories + 16, KSectionRva);
    Put32(B, Directories + 20, static_cast<uint32_t>(R.size()));
    Put32(B, Sections + 8, static_cast<uint32_t>(R.size()));
    Put32(B, Sections + 12, KSectionRva);
    Put32(B, Sections + 16, static_cast<uint32_t>(R.size()));
    Put32(B, Sections + 20, KSectionAt);
    B.insert(B.end(), R.begin(), R.end());
    Image.RootDirectory = KSectionAt + Root;
    Image.TypeEntry = KSectionAt + Root + 16 + 8 * (Types - 1);
    Image.DataEntry = KSectionAt + Data;
    Image.Block = KSectionAt + BlockAt;
    return Image;
}

TElfImage MakeElf(const TBytes& Block, bool Elf64, const std::string& SectionName)
{
    const size_t HeaderSize = Elf64 ? 64 : 52;
    const size_t EntrySize = Elf64 ? 64 : 40;
    TElfImage Image;
    TBytes& B = Image.Bytes;
    B.assign(HeaderSize, 0);
    std::memcpy(B.data(),
        "\x7F"
        "ELF",
        4);
    B[4] = Elf64 ? 2 : 1;
    B[5] = 1;
    B[6] = 1;
    const std::string Names = std::string("\0.shstrtab\0", 11) + SectionName + '\0';
    const size_t NamesAt = B.size();
    B.insert(B.end(), Names.begin(), Names.end());
    while (B.size() % 4)
        B.push_back(0);
    Image.Block = B.size();
    B.insert(B.end(), Block.begin(), Block.end());
    while (B.size() % 8)
        B.push_back(0);
    const size_t Table = B.size();
    B.resize(Table + 3 * EntrySize);
    auto Section = [&](int Index, uint32_t Name, uint32_t Type, uint64_t Offset, uint64_t Size) {
        const size_t At = Table + Index * EntrySize;
        Put32(B, At, Name);
        Put32(B, At + 4, Type);
        if (Elf64) {
            Put64(B, At + 0x18, Offset);
            Put64(B, At + 0x20, Size);
        } else {
            Put32(B, At + 0x10, static_cast<uint32_t>(Offset));
            Put32(B, At + 0x14, static_cast<uint32_t>(Size));
        }
        return At;
    };
    Section(1, 1, 3, NamesAt, Names.size());
    Image.SectionHeader = Section(2, 11, 1, Image.Block, Block.size());
    if (Elf64) {
        Put64(B, 0x28, Table);
        Put16(B, 0x3A, static_cast<uint16_t>(EntrySize));
        Put16(B, 0x3C, 3);
        Put16(B, 0x3E, 1);
    } else {
        Put32(B, 0x20, static_cast<uint32_t>(Table));
        Put16(B, 0x2E, static_cast<uint16_t>(EntrySize));
        Put16(B, 0x30, 3);
        Put16(B, 0x32, 1);
    }
    return Image;
}

std::string WriteTempFile(const TBytes& Bytes, const std::string& Name)
{
    // Each test runs in its own process, maybe in parallel with the others.
    const std::string Path
        = testing::TempDir() + "kivo-about-" + std::to_string(getpid()) + "-" + Name;
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(
        reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    Out.close();
    EXPECT_TRUE(Out) << Path;
    return Path;
}

} // namespace VersionImages
