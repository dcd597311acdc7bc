// SPDX-License-Identifier: MIT
#include "core/VersionBlockWriter.h"

#include <cstdio>

namespace VersionBlockWriter {

namespace {

// Appends the low byte first whatever the host's byte order, so 0x04E4 becomes E4 04.
void Put16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    Put16(out, static_cast<uint16_t>(value));
    Put16(out, static_cast<uint16_t>(value >> 16));
}

// Aligns by the size of the whole vector, so node boundaries come out right only when the block
// starts at out[0], as it does in Write.
void Pad4(std::vector<uint8_t>& out)
{
    while (out.size() % 4)
        out.push_back(0);
}

// Nodes start on 4-byte boundaries of the block; a node's length leaves out the padding that
// follows it.
void WriteNode(std::vector<uint8_t>& out, const TNode& node)
{
    const size_t start = out.size();
    // Holds the place of the node's length, which is known only once the children are written.
    Put16(out, 0);
    Put16(out, node.ValueLength);
    Put16(out, node.Type);
    for (char16_t unit : Utf8ToUtf16(node.Key))
        Put16(out, unit);
    Put16(out, 0);
    Pad4(out);
    out.insert(out.end(), node.Value.begin(), node.Value.end());
    for (const TNode& child : node.Children) {
        // Padding goes in before a child rather than after it, so it counts toward the parent's
        // length but not toward the preceding sibling's.
        Pad4(out);
        WriteNode(out, child);
    }
    // With an aligned start, a Binary node "Translation" of 4 value bytes takes 6 for the header,
    // 24 for the key with its NUL, 2 of padding and 4 for the value: length 36.
    const size_t length = out.size() - start;
    // Stored by index, since the vector may have moved its bytes while it grew.
    out[start] = static_cast<uint8_t>(length);
    out[start + 1] = static_cast<uint8_t>(length >> 8);
}

uint32_t High(const uint16_t version[4])
{
    return (uint32_t { version[0] } << 16) | version[1];
}

uint32_t Low(const uint16_t version[4])
{
    return (uint32_t { version[2] } << 16) | version[3];
}

} // namespace

TNode Text(const std::string& key, const std::string& value)
{
    TNode node;
    node.Key = key;
    node.Type = 1;
    const std::u16string units = Utf8ToUtf16(value);
    for (char16_t unit : units)
        Put16(node.Value, unit);
    Put16(node.Value, 0);
    // A surrogate pair counts as two and the NUL as one: "1.0" is stored as 4, though it takes 8
    // bytes.
    node.ValueLength = static_cast<uint16_t>(units.size() + 1);
    return node;
}

TNode Binary(const std::string& key, std::vector<uint8_t> value)
{
    TNode node;
    node.Key = key;
    // Taken before the move, after which the size of value can no longer be relied on.
    node.ValueLength = static_cast<uint16_t>(value.size());
    node.Value = std::move(value);
    return node;
}

TNode Branch(const std::string& key, uint16_t type, std::vector<TNode> children)
{
    TNode node;
    node.Key = key;
    node.Type = type;
    node.Children = std::move(children);
    return node;
}

std::vector<uint8_t> Write(const TNode& root)
{
    std::vector<uint8_t> out;
    WriteNode(out, root);
    return out;
}

std::string TableKey(const TVersionData& data)
{
    // Two 16-bit numbers give exactly 8 hex digits, so the text and its NUL fit.
    char key[16];
    std::snprintf(
        key, sizeof key, "%04X%04X", unsigned { data.Language }, unsigned { data.CodePage });
    return key;
}

std::vector<uint8_t> FixedInfo(const TVersionData& data)
{
    // Thirteen 32-bit fields, 52 bytes, in the order the format fixes; the high half of each
    // version comes before the low half.
    std::vector<uint8_t> fixed;
    for (uint32_t value : { 0xFEEF04BDu, 0x00010000u, High(data.FileVersion), Low(data.FileVersion),
             High(data.ProductVersion), Low(data.ProductVersion), data.FileFlagsMask,
             data.FileFlags, data.FileOS, data.FileType, data.FileSubtype, 0u, 0u })
        Put32(fixed, value);
    return fixed;
}

std::vector<uint8_t> Build(const TVersionData& data)
{
    std::vector<TNode> strings;
    for (const auto& [key, value] : data.Strings)
        strings.push_back(Text(key, value));
    // The same language and code page name the string table, so a reader can build the table's
    // path from this value. 0x0809 and 0x04E4 are stored as 09 08 E4 04.
    std::vector<uint8_t> translation;
    Put16(translation, data.Language);
    Put16(translation, data.CodePage);

    TNode root = Binary("VS_VERSION_INFO", FixedInfo(data));
    root.Children.push_back(
        Branch("StringFileInfo", 1, { Branch(TableKey(data), 1, std::move(strings)) }));
    root.Children.push_back(
        Branch("VarFileInfo", 1, { Binary("Translation", std::move(translation)) }));
    return Write(root);
}

std::u16string Utf8ToUtf16(const std::string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The number of continuation bytes to follow; -1 marks a continuation byte standing where
        // a lead byte should.
        const int extra = lead < 0x80 ? 0
            : lead >= 0xF0            ? 3
            : lead >= 0xE0            ? 2
            : lead >= 0xC0            ? 1
                                      : -1;
        uint32_t code = extra == 0 ? lead
            : extra == 1           ? lead & 0x1F
            : extra == 2           ? lead & 0x0F
                                   : lead & 0x07;
        bool valid = extra >= 0 && i + extra < text.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // Only one byte is skipped, so a good character right after a broken sequence survives: C3
        // 41 gives U+FFFD and then "A".
        if (!valid) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        i += extra + 1;
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600 here; its upper bits give 0xD83D and its low ten bits 0xDE00.
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

} // namespace VersionBlockWriter
