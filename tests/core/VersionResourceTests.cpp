// SPDX-License-Identifier: MIT
// The version functions over crafted executables: sound ones in every container, and damaged
// ones that must read as "no version data" or "No such VersionInfo", never as a crash.
#include "VersionImages.h"
#include "core/KLVersionInfo.h"
#include "core/VersionApi.h"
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

// Returns the first direct child with exactly this key, as a reference, so the caller changes the
// tree in place. It throws when there is none, so a test cannot go on with a change that was never
// made.
TNode& Child(TNode& node, const std::string& key)
{
    for (TNode& c : node.Children) {
        if (c.Key == key)
            return c;
    }
    throw std::runtime_error("no child " + key);
}

// Takes the table by position and not by key, so it still works when a test has changed the key.
TNode& StringTable(TNode& root)
{
    return Child(root, "StringFileInfo").Children.at(0);
}

// The header offset of the node whose key is key.
size_t NodeAt(const TBytes& block, const std::string& key)
{
    // The closing NUL is part of the match, so a key does not match another one that merely starts
    // with it.
    const std::u16string wide = VersionBlockWriter::Utf8ToUtf16(key) + u'\0';
    // The key follows three 16-bit header fields, which is why it starts at 6. The bound keeps
    // each Get16 inside the block, and the step is 2 because nodes are made of 16-bit units.
    for (size_t at = 0; at + 6 + 2 * wide.size() <= block.size(); at += 2) {
        bool match = true;
        for (size_t i = 0; match && i < wide.size(); ++i)
            match = Get16(block, at + 6 + 2 * i) == wide[i];
        if (match)
            return at;
    }
    throw std::runtime_error("no node " + key);
}

TPeOptions Options(const std::function<void(TPeOptions&)>& change)
{
    TPeOptions o;
    change(o);
    return o;
}

// Changes the tree before it is written. PeWithBlockBytes changes the bytes afterwards, for damage
// to lengths or keys in the finished block.
TBytes PeWith(const std::function<void(TNode&)>& change)
{
    TNode root = StandardTree();
    change(root);
    return MakePe(Write(root)).Bytes;
}

TBytes PeWithBlockBytes(const std::function<void(TBytes&)>& change)
{
    TBytes block = StandardBlock();
    change(block);
    return MakePe(block).Bytes;
}

// Changes the finished file, for damage outside the block such as directory entries, the size of
// the resource or a cut.
TBytes PeImageWith(const std::function<void(TPeImage&)>& change, TPeOptions options = {})
{
    TPeImage image = MakePe(StandardBlock(), options);
    change(image);
    return image.Bytes;
}

// The defaults are the answers for an undamaged standard block, so a case names only what differs
// and {} means no difference.
struct TExpected
{
    bool Have = true;
    // 2057 is 0x0809 and 1252 is 0x04E4, the two halves of Key in decimal.
    int Language = 2057;
    int CharSet = 1252;
    std::string Key = "080904E4";
    std::string FileVersion = "1.0.0.0";
    std::optional<uint32_t> Signature = 0xFEEF04BD;
};

struct TCase
{
    const char* Name;
    // A function and not the bytes themselves, so an image is built only when its test runs.
    std::function<TBytes()> Image;
    TExpected Expected;
};

// The other fields keep their defaults, which do no harm because CraftedFile stops before it
// compares them.
TExpected Missing()
{
    TExpected e;
    e.Have = false;
    e.FileVersion = "No such VersionInfo";
    return e;
}

TExpected With(const std::function<void(TExpected&)>& change)
{
    TExpected e;
    change(e);
    return e;
}

// Adding a case needs only a line here, with a name that stays unique once its punctuation is
// replaced by underscores.
const TCase Cases[] = {
    { "PE32", [] { return MakePe(StandardBlock()).Bytes; }, {} },
    { "PE32+",
        [] {
            return MakePe(StandardBlock(), Options([](TPeOptions& o) { o.Pe32Plus = true; })).Bytes;
        },
        {} },
    { "ELF64 section", [] { return MakeElf(StandardBlock()).Bytes; }, {} },
    { "ELF32 section", [] { return MakeElf(StandardBlock(), false).Bytes; }, {} },
    { "other resource types first",
        [] {
            return MakePe(StandardBlock(), Options([](TPeOptions& o) {
                o.TypesBefore = { 3, 14 };
            })).Bytes;
        },
        {} },
    { "first of two languages",
        [] {
            return MakePe(StandardBlock(), Options([](TPeOptions& o) {
                o.SecondLanguage = true;
            })).Bytes;
        },
        {} },
    { "text lengths in bytes",
        [] {
            return PeWith([](TNode& root) {
                // The stored length is now twice the number of units, so it reaches beyond the
                // text, and the text must still end where it did.
                for (TNode& s : StringTable(root).Children)
                    s.ValueLength = static_cast<uint16_t>(s.ValueLength * 2);
            });
        },
        {} },
    { "text without NUL, bounded by its node",
        [] {
            return PeWith([](TNode& root) {
                // 8 units fill the value to a 4-byte boundary, so the next node's header,
                // not padding, follows the text.
                TNode& version = StringTable(root).Children.at(2);
                version.Value.clear();
                for (char c : std::string("1.0.0.09"))
                    version.Value.insert(version.Value.end(), { static_cast<uint8_t>(c), 0 });
                // The length claims far more units than the node holds, and there is no NUL to
                // stop at, so only the node's own end can bound the text.
                version.ValueLength = 0x7FFF;
            });
        },
        With([](TExpected& e) { e.FileVersion = "1.0.0.09"; }) },
    { "non-ASCII text",
        [] {
            return PeWith([](TNode& root) {
                // The last character takes four bytes in UTF-8 and a surrogate pair in UTF-16, so
                // the conversion has to join two units again.
                StringTable(root).Children.at(2) = VersionBlockWriter::Text(
                    "FileVersion", "1.0 \xE2\x80\x93 \xCE\xB2 \xF0\x9F\x8E\xB5");
            });
        },
        With([](TExpected& e) { e.FileVersion = "1.0 \xE2\x80\x93 \xCE\xB2 \xF0\x9F\x8E\xB5"; }) },
    { "zero-length node ends the search",
        [] { return PeWithBlockBytes([](TBytes& b) { Put16(b, NodeAt(b, "CompanyName"), 0); }); },
        With([](TExpected& e) { e.FileVersion = "No such VersionInfo"; }) },
    { "zero-length root", [] { return PeWithBlockBytes([](TBytes& b) { Put16(b, 0, 0); }); },
        Missing() },
    { "wrong root key",
        [] { return PeWithBlockBytes([](TBytes& b) { Put16(b, 6 + 2 * 14, 'X'); }); }, Missing() },
    { "bad fixed-part signature",
        [] { return PeWithBlockBytes([](TBytes& b) { Put32(b, 40, 0x12345678); }); },
        With([](TExpected& e) { e.Signature = 0x12345678; }) },
    { "no fixed part",
        [] { return PeWith([](TNode& root) { root.Value.clear(), root.ValueLength = 0; }); },
        With([](TExpected& e) { e.Signature = 0; }) },
    { "language 0",
        [] {
            return PeWith([](TNode& root) {
                // The code page bytes are B0 04, which is 0x04B0 or 1200. The table's key is
                // changed along with the pair, and a language of 0 must count as a real answer and
                // not as a missing one.
                Child(Child(root, "VarFileInfo"), "Translation").Value = { 0, 0, 0xB0, 0x04 };
                StringTable(root).Key = "000004B0";
            });
        },
        With([](TExpected& e) { e.Language = 0, e.CharSet = 1200, e.Key = "000004B0"; }) },
    { "table key differs from the first translation",
        [] { return PeWith([](TNode& root) { StringTable(root).Key = "040904B0"; }); },
        With([](TExpected& e) { e.FileVersion = "No such VersionInfo"; }) },
    { "table key in lower case",
        [] { return PeWith([](TNode& root) { StringTable(root).Key = "080904e4"; }); }, {} },
    { "second translation ignored",
        [] {
            return PeWith([](TNode& root) {
                TNode& t = Child(Child(root, "VarFileInfo"), "Translation");
                // A second pair is added and ValueLength grows from 4 to 8, so both pairs are
                // valid. The first must still be the one used.
                t.Value.insert(t.Value.end(), { 0x09, 0x04, 0xB0, 0x04 });
                t.ValueLength = 8;
            });
        },
        {} },
    { "no translation table", [] { return PeWith([](TNode& root) { root.Children.pop_back(); }); },
        With([](TExpected& e) {
            // Without a pair both numbers are 0 and the key is made from them. No table has that
            // key, so the text is not found although the block itself is there.
            e.Language = 0, e.CharSet = 0, e.Key = "00000000";
            e.FileVersion = "No such VersionInfo";
        }) },
    { "short translation table",
        [] {
            return PeWith([](TNode& root) {
                TNode& t = Child(Child(root, "VarFileInfo"), "Translation");
                // Two bytes are only half a pair, and even the language in them must not be used.
                t.Value = { 0x09, 0x08 };
                t.ValueLength = 2;
            });
        },
        With([](TExpected& e) {
            e.Language = 0, e.CharSet = 0, e.Key = "00000000";
            e.FileVersion = "No such VersionInfo";
        }) },
    // A node longer than its parent is read up to the parent's end, as Windows reads it.
    { "string table reaching past its parent",
        [] {
            return PeWithBlockBytes([](TBytes& b) {
                const size_t parent = NodeAt(b, "StringFileInfo");
                const size_t table = NodeAt(b, "080904E4");
                // The parent's start plus its length is the parent's end. Taking away the table's
                // start gives a length that ends exactly there, and the 4 more bytes push it past.
                Put16(b, table, static_cast<uint16_t>(parent + Get16(b, parent) - table + 4));
            });
        },
        {} },
    { "string table reaching past the whole block",
        [] { return PeWithBlockBytes([](TBytes& b) { Put16(b, NodeAt(b, "080904E4"), 0xFFFF); }); },
        {} },
    { "text reaching past its table",
        [] {
            return PeWithBlockBytes([](TBytes& b) {
                const size_t table = NodeAt(b, "080904E4");
                const size_t text = NodeAt(b, "FileVersion");
                // The same sum as for the string table above, here 8 bytes beyond the table that
                // holds the text.
                Put16(b, text, static_cast<uint16_t>(table + Get16(b, table) - text + 8));
            });
        },
        {} },
    { "damaged first child hides its siblings",
        [] {
            return PeWithBlockBytes([](TBytes& b) {
                const size_t at = NodeAt(b, "StringFileInfo");
                // The length at 0 is that of the whole root, so this child ends 4 bytes after it.
                // The sibling behind it, which holds the translation, can then no longer be
                // reached, and the key falls back to zeros.
                Put16(b, at, static_cast<uint16_t>(Get16(b, 0) - at + 4));
            });
        },
        With([](TExpected& e) {
            e.Language = 0, e.CharSet = 0, e.Key = "00000000";
            e.FileVersion = "No such VersionInfo";
        }) },
    { "block longer than its resource",
        [] { return PeImageWith([](TPeImage& i) { Put32(i.Bytes, i.DataEntry + 4, 40); }); },
        Missing() },
    { "file cut inside the block",
        [] { return PeImageWith([](TPeImage& i) { i.Bytes.resize(i.Block + 100); }); }, Missing() },
    { "directory pointing to itself",
        [] {
            // The target is the directory bit with offset 0, which is the root itself, so
            // following it leads back to the start. The search has to end all the same.
            return PeImageWith([](TPeImage& i) { Put32(i.Bytes, i.TypeEntry + 4, 0x80000000u); });
        },
        Missing() },
    { "resource data outside every section",
        [] { return PeImageWith([](TPeImage& i) { Put32(i.Bytes, i.DataEntry, 0x90000); }); },
        Missing() },
    { "no RT_VERSION",
        [] {
            return MakePe(StandardBlock(), Options([](TPeOptions& o) { o.VersionType = 6; })).Bytes;
        },
        Missing() },
    { "entry count far beyond the section",
        [] {
            // 65535 entries of 8 bytes would take 524280 bytes, far more than the section has. The
            // version type is set to 6 so that no match ends the search before it reaches the end
            // of the section.
            return PeImageWith([](TPeImage& i) { Put16(i.Bytes, i.RootDirectory + 14, 0xFFFF); },
                Options([](TPeOptions& o) { o.VersionType = 6; }));
        },
        Missing() },
    { "bad optional-header magic",
        [] { return PeImageWith([](TPeImage& i) { Put16(i.Bytes, 0x58, 0x999); }); }, Missing() },
    { "ELF section of another name",
        [] { return MakeElf(StandardBlock(), true, ".kivo.versio").Bytes; }, Missing() },
    { "ELF section beyond the file",
        [] {
            TElfImage e = MakeElf(StandardBlock());
            // This is the low half of the 64-bit file offset. The high half stays 0, so the
            // section starts at almost 4 GiB in a tiny file.
            Put32(e.Bytes, e.SectionHeader + 0x18, 0xFFFFFF00u);
            return e.Bytes;
        },
        Missing() },
    { "ELF section smaller than its block",
        [] {
            TElfImage e = MakeElf(StandardBlock(), false);
            // In a 32-bit section header the size is at 0x14. The 64 bytes hold the start of the
            // block but not the length that the block gives for itself.
            Put32(e.Bytes, e.SectionHeader + 0x14, 64);
            return e.Bytes;
        },
        Missing() },
    { "neither PE nor ELF", [] { return TBytes(512, 'M'); }, Missing() },
};

class CraftedFile : public testing::TestWithParam<TCase>
{
};

TEST_P(CraftedFile, ReadsAsExpected)
{
    const TCase& testCase = GetParam();
    const TExpected& e = testCase.Expected;
    const std::string path = WriteTempFile(testCase.Image(), "crafted.bin");
    TKLVersionInfo info;
    info.SetFileName(path);
    // Run after SetFileName, since the checks below ask for what it has read from that file.
    info.GetFileInfo();
    EXPECT_EQ(info.HaveVersionInfo(), e.Have);
    // Checked before the early return, because a file without version data has an expected answer
    // here too.
    EXPECT_EQ(info.GetValue("FileVersion"), e.FileVersion);
    if (!e.Have)
        return;
    EXPECT_EQ(info.Language(), e.Language);
    EXPECT_EQ(info.CharSet(), e.CharSet);
    EXPECT_EQ(info.TranslationKey(), e.Key);
    // Compared as unsigned, since the signature has its top bit set and would be negative as a
    // signed 32-bit number.
    EXPECT_EQ(static_cast<uint32_t>(info.Signature()), e.Signature.value_or(0));
    if (e.Signature == 0xFEEF04BDu) {
        // The high half of this number is the first version part and the low half the second, so
        // 1.0 is 1 * 65536 + 0.
        EXPECT_EQ(info.FileVersionMS(), 65536);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CraftedFile, testing::ValuesIn(Cases), [](const testing::TestParamInfo<TCase>& info) {
        // Test names may hold only letters, digits and underscores, so "PE32+" becomes "PE32_",
        // which still differs from "PE32". The cast is needed because isalnum is undefined for
        // negative char values.
        std::string name;
        for (const char* p = info.param.Name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// A buffer filled by GetFileVersionInfoA for the standard block.
std::vector<uint8_t> StandardBuffer()
{
    const std::string path = WriteTempFile(MakePe(StandardBlock()).Bytes, "standard.exe");
    // A value other than 0 shows that the call really sets the handle.
    uint32_t handle = 77;
    const uint32_t size = VersionApi::GetFileVersionInfoSizeA(path.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(size, VersionApi::BufferSizeFor(static_cast<uint32_t>(StandardBlock().size())));
    std::vector<uint8_t> buffer(size);
    // A size one byte too small must be refused outright, not answered with a shortened block.
    EXPECT_FALSE(VersionApi::GetFileVersionInfoA(path.c_str(), 0, size - 1, buffer.data()));
    EXPECT_TRUE(VersionApi::GetFileVersionInfoA(path.c_str(), 0, size, buffer.data()));
    return buffer;
}

TEST(VerQueryValueA, AnswersRootTranslationAndTexts)
{
    std::vector<uint8_t> buffer = StandardBuffer();
    void* value = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(VersionApi::VerQueryValueA(buffer.data(), "\\", &value, &length));
    // The root path returns the fixed part, 13 fields of 32 bits, which makes 52 bytes.
    EXPECT_EQ(length, 52u);
    uint32_t signature = 0;
    // Copied out because value points into a byte buffer and need not be read as an aligned
    // integer.
    std::memcpy(&signature, value, 4);
    EXPECT_EQ(signature, 0xFEEF04BDu);

    ASSERT_TRUE(
        VersionApi::VerQueryValueA(buffer.data(), "\\VarFileInfo\\Translation", &value, &length));
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(std::memcmp(value, "\x09\x08\xE4\x04", 4), 0);

    void* description = nullptr;
    ASSERT_TRUE(VersionApi::VerQueryValueA(
        buffer.data(), "\\StringFileInfo\\080904E4\\FileDescription", &description, &length));
    // The length of a text includes its closing NUL, and so does sizeof: 26 characters and 1 make
    // 27.
    EXPECT_EQ(length, sizeof("Kivo Admin Client Software"));
    // Keys compare without regard to case; empty path segments are skipped.
    ASSERT_TRUE(VersionApi::VerQueryValueA(
        buffer.data(), "\\\\stringfileinfo\\080904e4\\FILEVERSION\\", &value, &length));
    EXPECT_STREQ(static_cast<const char*>(value), "1.0.0.0");
    EXPECT_EQ(length, 8u);
    // Each text keeps its own place, so an earlier answer survives a later query.
    EXPECT_STREQ(static_cast<const char*>(description), "Kivo Admin Client Software");

    ASSERT_TRUE(VersionApi::VerQueryValueA(
        buffer.data(), "\\StringFileInfo\\080904E4\\CompanyName", &value, &length));
    EXPECT_STREQ(static_cast<const char*>(value), "");
    // An empty text is found and has length 1, for the NUL alone. That sets it apart from a
    // missing key, for which the call returns false.
    EXPECT_EQ(length, 1u);

    // The paths are an unknown name, a key one letter short, a step below a text, which has no
    // children, and a table key cut by one digit. The beginning of a key must not count as a
    // match.
    for (const char* missing : { "\\StringFileInfo\\080904E4\\Nope", "\\VarFileInfo\\Translatio",
             "\\StringFileInfo\\080904E4\\FileVersion\\More", "\\StringFileInfo\\080904E" }) {
        EXPECT_FALSE(VersionApi::VerQueryValueA(buffer.data(), missing, &value, &length))
            << missing;
    }
}

// Every prefix that cuts the block short, and every single-byte change inside it, must leave
// answers inside the block (AddressSanitizer builds see any stray read).
TEST(VersionResource, DamagedInputStaysInBounds)
{
    const TPeImage pe = MakePe(StandardBlock());
    const TElfImage elf = MakeElf(StandardBlock());
    for (const TBytes* image : { &pe.Bytes, &elf.Bytes }) {
        // In the PE image the block comes last, so this is the end of the file. In the ELF image
        // the section table follows the block, so each of these cuts loses the table as well.
        const size_t blockEnd
            = (image == &pe.Bytes ? pe.Block : elf.Block) + StandardBlock().size();
        for (size_t length = 0; length < blockEnd; ++length) {
            // The source is told of only the first length bytes, which stands for a file cut off
            // at that point.
            const VersionResource::TMemorySource source(image->data(), length);
            EXPECT_FALSE(VersionResource::LocateVersionBlock(source)) << length;
        }
    }

    // These reach the fixed part, the translation pair, a text inside the table and the table's
    // last text, so damage along each route is followed.
    const char* paths[] = { "\\", "\\VarFileInfo\\Translation",
        "\\StringFileInfo\\080904E4\\FileVersion", "\\StringFileInfo\\080904E4\\LegalCopyright" };
    const TBytes good = StandardBlock();
    for (size_t at = 0; at < good.size(); ++at) {
        // The masks change the lowest bit, the highest bit or the whole byte, so a length field is
        // wrong by a little or by a lot. For example, a low byte of 0x34 becomes 0x35, 0xB4 or
        // 0xCB.
        for (uint8_t flip : { 0x01, 0x80, 0xFF }) {
            TBytes block = good;
            block[at] ^= flip;
            for (const char* path : paths) {
                const auto value = VersionResource::FindValue(block.data(), block.size(), path);
                // A damaged block may give no answer at all, which is accepted. Only an answer
                // that was given has to stay inside.
                if (value) {
                    // A value may end exactly at the end of the block. This is an ASSERT so that
                    // TextValue is not run on a range that has already failed the check.
                    ASSERT_LE(value->Offset + value->Size, block.size()) << at << " " << path;
                    (void)VersionResource::TextValue(block.data(), *value);
                }
            }
        }
    }
}

} // namespace
