// The version functions over crafted executables: sound ones in every container, and damaged
// ones that must read as "no version data" or "No such VersionInfo", never as a crash.
#include "core/KLVersionInfo.h"
#include "core/VersionApi.h"
#include "VersionImages.h"
#include "core/VersionResource.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace VersionImages;
using VersionBlockWriter::Build;
using VersionBlockWriter::TNode;
using VersionBlockWriter::Write;

TNode& Child(TNode& Node, const std::string& Key)
{
    for (TNode& C : Node.Children) {
        if (C.Key == Key)
            return C;
    }
    throw std::runtime_error("no child " + Key);
}

TNode& StringTable(TNode& Root)
{
    return Child(Root, "StringFileInfo").Children.at(0);
}

// The header offset of the node whose key is Key.
size_t NodeAt(const TBytes& Block, const std::string& Key)
{
    const std::u16string Wide = VersionBlockWriter::Utf8ToUtf16(Key) + u'\0';
    for (size_t At = 0; At + 6 + 2 * Wide.size() <= Block.size(); At += 2) {
        bool Match = true;
        for (size_t I = 0; Match && I < Wide.size(); ++I)
            Match = Get16(Block, At + 6 + 2 * I) == Wide[I];
        if (Match)
            return At;
    }
    throw std::runtime_error("no node " + Key);
}

TPeOptions Options(const std::function<void(TPeOptions&)>& Change)
{
    TPeOptions O;
    Change(O);
    return O;
}

TBytes PeWith(const std::function<void(TNode&)>& Change)
{
    TNode Root = StandardTree();
    Change(Root);
    return MakePe(Write(Root)).Bytes;
}

TBytes PeWithBlockBytes(const std::function<void(TBytes&)>& Change)
{
    TBytes Block = StandardBlock();
    Change(Block);
    return MakePe(Block).Bytes;
}

TBytes PeImageWith(const std::function<void(TPeImage&)>& Change, TPeOptions Options = {})
{
    TPeImage Image = MakePe(StandardBlock(), Options);
    Change(Image);
    return Image.Bytes;
}

struct TExpected
{
    bool Have = true;
    int Language = 2057;
    int CharSet = 1252;
    std::string Key = "080904E4";
    std::string FileVersion = "1.0.0.0";
    std::optional<uint32_t> Signature = 0xFEEF04BD;
};

struct TCase
{
    const char* Name;
    std::function<TBytes()> Image;
    TExpected Expected;
};

TExpected Missing()
{
    TExpected E;
    E.Have = false;
    E.FileVersion = "No such VersionInfo";
    return E;
}

TExpected With(const std::function<void(TExpected&)>& Change)
{
    TExpected E;
    Change(E);
    return E;
}

const TCase KCases[] = {
    { "PE32", [] { return MakePe(StandardBlock()).Bytes; }, {} },
    { "PE32+",
        [] {
            return MakePe(StandardBlock(), Options([](TPeOptions& O) { O.Pe32Plus = true; })).Bytes;
        },
        {} },
    { "ELF64 section", [] { return MakeElf(StandardBlock()).Bytes; }, {} },
    { "ELF32 section", [] { return MakeElf(StandardBlock(), false).Bytes; }, {} },
    { "other resource types first",
        [] {
            return MakePe(StandardBlock(), Options([](TPeOptions& O) {
                O.TypesBefore = { 3, 14 };
            })).Bytes;
        },
        {} },
    { "first of two languages",
        [] {
            return MakePe(StandardBlock(), Options([](TPeOptions& O) {
                O.SecondLanguage = true;
            })).Bytes;
        },
        {} },
    { "text lengths in bytes",
        [] {
            return PeWith([](TNode& Root) {
                for (TNode& S : StringTable(Root).Children)
                    S.ValueLength = static_cast<uint16_t>(S.ValueLength * 2);
            });
        },
        {} },
    { "text without NUL, bounded by its node",
        [] {
            return PeWith([](TNode& Root) {
                // 8 units fill the value to a 4-byte boundary, so the next node's header,
                // not padding, follows the text.
                TNode& Version = StringTable(Root).Children.at(2);
                Version.Value.clear();
                for (char C : std::string("1.0.0.09"))
                    Version.Value.insert(Version.Value.end(), { static_cast<uint8_t>(C), 0 });
                Version.ValueLength = 0x7FFF;
            });
        },
        With([](TExpected& E) { E.FileVersion = "1.0.0.09"; }) },
    { "non-ASCII text",
        [] {
            return PeWith([](TNode& Root) {
                StringTable(Root).Children.at(2) = VersionBlockWriter::Text(
                    "FileVersion", "1.0 \xE2\x80\x93 \xCE\xB2 \xF0\x9F\x8E\xB5");
            });
        },
        With([](TExpected& E) { E.FileVersion = "1.0 \xE2\x80\x93 \xCE\xB2 \xF0\x9F\x8E\xB5"; }) },
    { "zero-length node ends the search",
        [] { return PeWithBlockBytes([](TBytes& B) { Put16(B, NodeAt(B, "CompanyName"), 0); }); },
        With([](TExpected& E) { E.FileVersion = "No such VersionInfo"; }) },
    { "zero-length root", [] { return PeWithBlockBytes([](TBytes& B) { Put16(B, 0, 0); }); },
        Missing() },
    { "wrong root key",
        [] { return PeWithBlockBytes([](TBytes& B) { Put16(B, 6 + 2 * 14, 'X'); }); }, Missing() },
    { "bad fixed-part signature",
        [] { return PeWithBlockBytes([](TBytes& B) { Put32(B, 40, 0x12345678); }); },
        With([](TExpected& E) { E.Signature = 0x12345678; }) },
    { "no fixed part",
        [] { return PeWith([](TNode& Root) { Root.Value.clear(), Root.ValueLength = 0; }); },
        With([](TExpected& E) { E.Signature = 0; }) },
    { "language 0",
        [] {
            return PeWith([](TNode& Root) {
                Child(Child(Root, "VarFileInfo"), "Translation").Value = { 0, 0, 0xB0, 0x04 };
                StringTable(Root).Key = "000004B0";
            });
        },
        With([](TExpected& E) { E.Language = 0, E.CharSet = 1200, E.Key = "000004B0"; }) },
    { "table key differs from the first translation",
        [] { return PeWith([](TNode& Root) { StringTable(Root).Key = "040904B0"; }); },
        With([](TExpected& E) { E.FileVersion = "No such VersionInfo"; }) },
    { "table key in lower case",
        [] { return PeWith([](TNode& Root) { StringTable(Root).Key = "080904e4"; }); }, {} },
    { "second translation ignored",
        [] {
            return PeWith([](TNode& Root) {
                TNode& T = Child(Child(Root, "VarFileInfo"), "Translation");
                T.Value.insert(T.Value.end(), { 0x09, 0x04, 0xB0, 0x04 });
                T.ValueLength = 8;
            });
        },
        {} },
    { "no translation table", [] { return PeWith([](TNode& Root) { Root.Children.pop_back(); }); },
        With([](TExpected& E) {
            E.Language = 0, E.CharSet = 0, E.Key = "00000000";
            E.FileVersion = "No such VersionInfo";
        }) },
    { "short translation table",
        [] {
            return PeWith([](TNode& Root) {
                TNode& T = Child(Child(Root, "VarFileInfo"), "Translation");
                T.Value = { 0x09, 0x08 };
                T.ValueLength = 2;
            });
        },
        With([](TExpected& E) {
            E.Language = 0, E.CharSet = 0, E.Key = "00000000";
            E.FileVersion = "No such VersionInfo";
        }) },
    // A node longer than its parent is read up to the parent's end, as Windows reads it.
    { "string table reaching past its parent",
        [] {
            return PeWithBlockBytes([](TBytes& B) {
                const size_t Parent = NodeAt(B, "StringFileInfo");
                const size_t Table = NodeAt(B, "080904E4");
                Put16(B, Table, static_cast<uint16_t>(Parent + Get16(B, Parent) - Table + 4));
            });
        },
        {} },
    { "string table reaching past the whole block",
        [] { return PeWithBlockBytes([](TBytes& B) { Put16(B, NodeAt(B, "080904E4"), 0xFFFF); }); },
        {} },
    { "text reaching past its table",
        [] {
            return PeWithBlockBytes([](TBytes& B) {
                const size_t Table = NodeAt(B, "080904E4");
                const size_t Text = NodeAt(B, "FileVersion");
                Put16(B, Text, static_cast<uint16_t>(Table + Get16(B, Table) - Text + 8));
            });
        },
        {} },
    { "damaged first child hides its siblings",
        [] {
            return PeWithBlockBytes([](TBytes& B) {
                const size_t At = NodeAt(B, "StringFileInfo");
                Put16(B, At, static_cast<uint16_t>(Get16(B, 0) - At + 4));
            });
        },
        With([](TExpected& E) {
            E.Language = 0, E.CharSet = 0, E.Key = "00000000";
            E.FileVersion = "No such VersionInfo";
        }) },
    { "block longer than its resource",
        [] { return PeImageWith([](TPeImage& I) { Put32(I.Bytes, I.DataEntry + 4, 40); }); },
        Missing() },
    { "file cut inside the block",
        [] { return PeImageWith([](TPeImage& I) { I.Bytes.resize(I.Block + 100); }); }, Missing() },
    { "directory pointing to itself",
        [] {
            return PeImageWith([](TPeImage& I) { Put32(I.Bytes, I.TypeEntry + 4, 0x80000000u); });
        },
        Missing() },
    { "resource data outside every section",
        [] { return PeImageWith([](TPeImage& I) { Put32(I.Bytes, I.DataEntry, 0x90000); }); },
        Missing() },
    { "no RT_VERSION",
        [] {
            return MakePe(StandardBlock(), Options([](TPeOptions& O) { O.VersionType = 6; })).Bytes;
        },
        Missing() },
    { "entry count far beyond the section",
        [] {
            return PeImageWith([](TPeImage& I) { Put16(I.Bytes, I.RootDirectory + 14, 0xFFFF); },
                Options([](TPeOptions& O) { O.VersionType = 6; }));
        },
        Missing() },
    { "bad optional-header magic",
        [] { return PeImageWith([](TPeImage& I) { Put16(I.Bytes, 0x58, 0x999); }); }, Missing() },
    { "ELF section of another name",
        [] { return MakeElf(StandardBlock(), true, ".kivo.versio").Bytes; }, Missing() },
    { "ELF section beyond the file",
        [] {
            TElfImage E = MakeElf(StandardBlock());
            Put32(E.Bytes, E.SectionHeader + 0x18, 0xFFFFFF00u);
            return E.Bytes;
        },
        Missing() },
    { "ELF section smaller than its block",
        [] {
            TElfImage E = MakeElf(StandardBlock(), false);
            Put32(E.Bytes, E.SectionHeader + 0x14, 64);
            return E.Bytes;
        },
        Missing() },
    { "neither PE nor ELF", [] { return TBytes(512, 'M'); }, Missing() },
};

class CraftedFile : public testing::TestWithParam<TCase>
{
};

TEST_P(CraftedFile, ReadsAsExpected)
{
    const TCase& Case = GetParam();
    const TExpected& E = Case.Expected;
    const std::string Path = WriteTempFile(Case.Image(), "crafted.bin");
    TKLVersionInfo Info;
    Info.SetFileName(Path);
    Info.GetFileInfo();
    EXPECT_EQ(Info.HaveVersionInfo(), E.Have);
    EXPECT_EQ(Info.GetValue("FileVersion"), E.FileVersion);
    if (!E.Have)
        return;
    EXPECT_EQ(Info.Language(), E.Language);
    EXPECT_EQ(Info.CharSet(), E.CharSet);
    EXPECT_EQ(Info.TranslationKey(), E.Key);
    EXPECT_EQ(static_cast<uint32_t>(Info.Signature()), E.Signature.value_or(0));
    if (E.Signature == 0xFEEF04BDu) {
        EXPECT_EQ(Info.FileVersionMS(), 65536);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CraftedFile, testing::ValuesIn(KCases), [](const testing::TestParamInfo<TCase>& Info) {
        std::string Name;
        for (const char* P = Info.param.Name; *P; ++P)
            Name += std::isalnum(static_cast<unsigned char>(*P)) ? *P : '_';
        return Name;
    });

// A buffer filled by GetFileVersionInfoA for the standard block.
std::vector<uint8_t> StandardBuffer()
{
    const std::string Path = WriteTempFile(MakePe(StandardBlock()).Bytes, "standard.exe");
    uint32_t Handle = 77;
    const uint32_t Size = VersionApi::GetFileVersionInfoSizeA(Path.c_str(), &Handle);
    EXPECT_EQ(Handle, 0u);
    EXPECT_EQ(Size, VersionApi::BufferSizeFor(static_cast<uint32_t>(StandardBlock().size())));
    std::vector<uint8_t> Buffer(Size);
    EXPECT_FALSE(VersionApi::GetFileVersionInfoA(Path.c_str(), 0, Size - 1, Buffer.data()));
    EXPECT_TRUE(VersionApi::GetFileVersionInfoA(Path.c_str(), 0, Size, Buffer.data()));
    return Buffer;
}

TEST(VerQueryValueA, AnswersRootTranslationAndTexts)
{
    std::vector<uint8_t> Buffer = StandardBuffer();
    void* Value = nullptr;
    uint32_t Length = 0;
    ASSERT_TRUE(VersionApi::VerQueryValueA(Buffer.data(), "\\", &Value, &Length));
    EXPECT_EQ(Length, 52u);
    uint32_t Signature = 0;
    std::memcpy(&Signature, Value, 4);
    EXPECT_EQ(Signature, 0xFEEF04BDu);

    ASSERT_TRUE(
        VersionApi::VerQueryValueA(Buffer.data(), "\\VarFileInfo\\Translation", &Value, &Length));
    EXPECT_EQ(Length, 4u);
    EXPECT_EQ(std::memcmp(Value, "\x09\x08\xE4\x04", 4), 0);

    void* Description = nullptr;
    ASSERT_TRUE(VersionApi::VerQueryValueA(
        Buffer.data(), "\\StringFileInfo\\080904E4\\FileDescription", &Description, &Length));
    EXPECT_EQ(Length, sizeof("Kivo Admin Client Software"));
    // Keys compare without regard to case; empty path segments are skipped.
    ASSERT_TRUE(VersionApi::VerQueryValueA(
        Buffer.data(), "\\\\stringfileinfo\\080904e4\\FILEVERSION\\", &Value, &Length));
    EXPECT_STREQ(static_cast<const char*>(Value), "1.0.0.0");
    EXPECT_EQ(Length, 8u);
    // Each text keeps its own place, so an earlier answer survives a later query.
    EXPECT_STREQ(static_cast<const char*>(Description), "Kivo Admin Client Software");

    ASSERT_TRUE(VersionApi::VerQueryValueA(
        Buffer.data(), "\\StringFileInfo\\080904E4\\CompanyName", &Value, &Length));
    EXPECT_STREQ(static_cast<const char*>(Value), "");
    EXPECT_EQ(Length, 1u);

    for (const char* Missing : { "\\StringFileInfo\\080904E4\\Nope", "\\VarFileInfo\\Translatio",
             "\\StringFileInfo\\080904E4\\FileVersion\\More", "\\StringFileInfo\\080904E" }) {
        EXPECT_FALSE(VersionApi::VerQueryValueA(Buffer.data(), Missing, &Value, &Length))
            << Missing;
    }
}

// Every prefix that cuts the block short, and every single-byte change inside it, must leave
// answers inside the block (AddressSanitizer builds see any stray read).
TEST(VersionResource, DamagedInputStaysInBounds)
{
    const TPeImage Pe = MakePe(StandardBlock());
    const TElfImage Elf = MakeElf(StandardBlock());
    for (const TBytes* Image : { &Pe.Bytes, &Elf.Bytes }) {
        const size_t BlockEnd
            = (Image == &Pe.Bytes ? Pe.Block : Elf.Block) + StandardBlock().size();
        for (size_t Length = 0; Length < BlockEnd; ++Length) {
            const VersionResource::TMemorySource Source(Image->data(), Length);
            EXPECT_FALSE(VersionResource::LocateVersionBlock(Source)) << Length;
        }
    }

    const char* Paths[] = { "\\", "\\VarFileInfo\\Translation",
        "\\StringFileInfo\\080904E4\\FileVersion", "\\StringFileInfo\\080904E4\\LegalCopyright" };
    const TBytes Good = StandardBlock();
    for (size_t At = 0; At < Good.size(); ++At) {
        for (uint8_t Flip : { 0x01, 0x80, 0xFF }) {
            TBytes Block = Good;
            Block[At] ^= Flip;
            for (const char* Path : Paths) {
                const auto Value = VersionResource::FindValue(Block.data(), Block.size(), Path);
                if (Value) {
                    ASSERT_LE(Value->Offset + Value->Size, Block.size()) << At << " " << Path;
                    (void)VersionResource::TextValue(Block.data(), *Value);
                }
            }
        }
    }
}

} // namespace
