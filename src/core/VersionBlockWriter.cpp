#include "core/VersionBlockWriter.h"

#include <cstdio>

namespace VersionBlockWriter {

namespace {

void Put16(std::vector<uint8_t>& Out, uint16_t Value)
{
    Out.push_back(static_cast<uint8_t>(Value));
    Out.push_back(static_cast<uint8_t>(Value >> 8));
}

void Put32(std::vector<uint8_t>& Out, uint32_t Value)
{
    Put16(Out, static_cast<uint16_t>(Value));
    Put16(Out, static_cast<uint16_t>(Value >> 16));
}

void Pad4(std::vector<uint8_t>& Out)
{
    while (Out.size() % 4)
        Out.push_back(0);
}

// Nodes start on 4-byte boundaries of the block; a node's length leaves out the padding that
// follows it.
void WriteNode(std::vector<uint8_t>& Out, const TNode& Node)
{
    const size_t Start = Out.size();
    Put16(Out, 0);
    Put16(Out, Node.ValueLength);
    Put16(Out, Node.Type);
    for (char16_t Unit : Utf8ToUtf16(Node.Key))
        Put16(Out, Unit);
    Put16(Out, 0);
    Pad4(Out);
    Out.insert(Out.end(), Node.Value.begin(), Node.Value.end());
    for (const TNode& Child : Node.Children) {
        Pad4(Out);
        WriteNode(Out, Child);
    }
    const size_t Length = Out.size() - Start;
    Out[Start] = static_cast<uint8_t>(Length);
    Out[Start + 1] = static_cast<uint8_t>(Length >> 8);
}

uint32_t High(const uint16_t Version[4])
{
    return (uint32_t { Version[0] } << 16) | Version[1];
}

uint32_t Low(const uint16_t Version[4])
{
    return (uint32_t { Version[2] } << 16) | Version[3];
}

} // namespace

TNode Text(const std::string& Key, const std::string& Value)
{
    TNode Node;
    Node.Key = Key;
    Node.Type = 1;
    const std::u16string Units = Utf8ToUtf16(Value);
    for (char16_t Unit : Units)
        Put16(Node.Value, Unit);
    Put16(Node.Value, 0);
    Node.ValueLength = static_cast<uint16_t>(Units.size() + 1);
    return Node;
}

TNode Binary(const std::string& Key, std::vector<uint8_t> Value)
{
    TNode Node;
    Node.Key = Key;
    Node.ValueLength = static_cast<uint16_t>(Value.size());
    Node.Value = std::move(Value);
    return Node;
}

TNode Branch(const std::string& Key, uint16_t Type, std::vector<TNode> Children)
{
    TNode Node;
    Node.Key = Key;
    Node.Type = Type;
    Node.Children = std::move(Children);
    return Node;
}

std::vector<uint8_t> Write(const TNode& Root)
{
    std::vector<uint8_t> Out;
    WriteNode(Out, Root);
    return Out;
}

std::string TableKey(const TVersionData& Data)
{
    char Key[16];
    std::snprintf(
        Key, sizeof Key, "%04X%04X", unsigned { Data.Language }, unsigned { Data.CodePage });
    return Key;
}

std::vector<uint8_t> FixedInfo(const TVersionData& Data)
{
    std::vector<uint8_t> Fixed;
    for (uint32_t Value : { 0xFEEF04BDu, 0x00010000u, High(Data.FileVersion), Low(Data.FileVersion),
             High(Data.ProductVersion), Low(Data.ProductVersion), Data.FileFlagsMask,
             Data.FileFlags, Data.FileOS, Data.FileType, Data.FileSubtype, 0u, 0u })
        Put32(Fixed, Value);
    return Fixed;
}

std::vector<uint8_t> Build(const TVersionData& Data)
{
    std::vector<TNode> Strings;
    for (const auto& [Key, Value] : Data.Strings)
        Strings.push_back(Text(Key, Value));
    std::vector<uint8_t> Translation;
    Put16(Translation, Data.Language);
    Put16(Translation, Data.CodePage);

    TNode Root = Binary("VS_VERSION_INFO", FixedInfo(Data));
    Root.Children.push_back(
        Branch("StringFileInfo", 1, { Branch(TableKey(Data), 1, std::move(Strings)) }));
    Root.Children.push_back(
        Branch("VarFileInfo", 1, { Binary("Translation", std::move(Translation)) }));
    return Write(Root);
}

std::u16string Utf8ToUtf16(const std::string& Text)
{
    std::u16string Out;
    for (size_t I = 0; I < Text.size();) {
        const auto Lead = static_cast<unsigned char>(Text[I]);
        const int Extra = Lead < 0x80 ? 0
            : Lead >= 0xF0            ? 3
            : Lead >= 0xE0            ? 2
            : Lead >= 0xC0            ? 1
                                      : -1;
        uint32_t Code = Extra == 0 ? Lead
            : Extra == 1           ? Lead & 0x1F
            : Extra == 2           ? Lead & 0x0F
                                   : Lead & 0x07;
        bool Valid = Extra >= 0 && I + Extra < Text.size();
        for (int K = 1; Valid && K <= Extra; ++K) {
            const auto Next = static_cast<unsigned char>(Text[I + K]);
            Valid = (Next & 0xC0) == 0x80;
            Code = (Code << 6) | (Next & 0x3F);
        }
        if (!Valid) {
            Out.push_back(u'\uFFFD');
            ++I;
            continue;
        }
        I += Extra + 1;
        if (Code >= 0x10000) {
            Code -= 0x10000;
            Out.push_back(static_cast<char16_t>(0xD800 + (Code >> 10)));
            Out.push_back(static_cast<char16_t>(0xDC00 + (Code & 0x3FF)));
        } else {
            Out.push_back(static_cast<char16_t>(Code));
        }
    }
    return Out;
}

} // namespace VersionBlockWriter
