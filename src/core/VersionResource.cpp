// SPDX-License-Identifier: MIT
#include "core/VersionResource.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace VersionResource {

namespace {

// A real program has a handful of resource types and a few dozen sections; these bounds
// only stop damaged counts from turning into millions of reads.
constexpr uint32_t MaxResourceEntries = 4096;
constexpr uint32_t MaxSections = 4096;
// Counts the names in a path, not the backslashes. The deepest path in ordinary use, down to one
// string of a table, has three.
constexpr size_t MaxPathSegments = 32;
constexpr uint32_t RtVersion = 16;

uint16_t U16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t U32(const uint8_t* p)
{
    // Each byte is widened to unsigned before the shift; a byte of 0x80 or more shifted by 24 as a
    // plain int would run into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)
        | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t U64(const uint8_t* p)
{
    return static_cast<uint64_t>(U32(p)) | (static_cast<uint64_t>(U32(p + 4)) << 32);
}

// Rounds up to a multiple of 4: 38 becomes 40, and 40 stays. Block offsets count from the root
// node, so the alignment does not depend on where the block lies in memory.
size_t Align4(size_t offset)
{
    return (offset + 3) & ~static_cast<size_t>(3);
}

// The array's size sets how much is read, so a header is either read whole or reported as failed.
template <size_t N>
bool ReadArray(const TByteSource& source, uint64_t offset, std::array<uint8_t, N>& out)
{
    return source.Read(offset, out.data(), N);
}

// Only A to Z are folded, independent of the locale; the bytes of other UTF-8 characters must
// match exactly.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// ---- PE -------------------------------------------------------------------------------------

struct TSection
{
    uint32_t VirtualAddress;
    uint32_t VirtualSize;
    uint32_t RawSize;
    uint32_t RawOffset;
};

// Walks from the PE headers through the resource tree to the version data. ReadHeaders must
// succeed first, since every later step relies on the resource address and the section list it
// fills in.
class TPeImage
{
public:
    // Keeps a reference, so the source must outlive this object.
    explicit TPeImage(const TByteSource& source)
        : FSource(source)
    { }

    // The tree has three levels: type, name and language. The type is searched for, the other two
    // take their first entry, and what the language entry points to must be a leaf.
    std::optional<TBlockLocation> Locate()
    {
        if (!ReadHeaders())
            return std::nullopt;
        // Type level: the RT_VERSION entry among the numbered ones (named entries come first).
        auto names = FindEntry(FResourceRva, RtVersion);
        if (!names || !names->IsDirectory)
            return std::nullopt;
        auto languages = FirstEntry(FResourceRva + names->Offset);
        if (!languages || !languages->IsDirectory)
            return std::nullopt;
        auto data = FirstEntry(FResourceRva + languages->Offset);
        if (!data || data->IsDirectory)
            return std::nullopt;
        std::array<uint8_t, 16> dataEntry;
        const auto entryAt = MapRva(FResourceRva + data->Offset, dataEntry.size());
        if (!entryAt || !ReadArray(FSource, *entryAt, dataEntry))
            return std::nullopt;
        // Unlike the offsets inside the tree, which count from the start of the resource
        // directory, this address is already relative to the image, so FResourceRva is not added.
        const uint32_t dataRva = U32(&dataEntry[0]);
        const uint32_t dataSize = U32(&dataEntry[4]);
        const auto dataAt = MapRva(dataRva, dataSize);
        if (!dataAt)
            return std::nullopt;
        // This is the size the resource entry claims; CheckRoot later narrows it to the root
        // node's own length.
        return TBlockLocation { *dataAt, dataSize };
    }

private:
    struct TEntry
    {
        uint32_t Offset;
        bool IsDirectory;
    };

    bool ReadHeaders()
    {
        std::array<uint8_t, 64> dos;
        if (!ReadArray(FSource, 0, dos) || dos[0] != 'M' || dos[1] != 'Z')
            return false;
        const uint64_t peAt = U32(&dos[0x3C]);
        std::array<uint8_t, 24> pe; // signature, COFF header
        if (!ReadArray(FSource, peAt, pe) || std::memcmp(pe.data(), "PE\0\0", 4) != 0)
            return false;
        // The COFF header starts at byte 4, after the signature, which puts its section count at 6
        // and the optional header's size at 20.
        const uint32_t sectionCount = U16(&pe[6]);
        const uint32_t optionalSize = U16(&pe[20]);
        const uint64_t optionalAt = peAt + pe.size();

        std::array<uint8_t, 2> magic;
        if (!ReadArray(FSource, optionalAt, magic))
            return false;
        // Both offsets count from the optional header and lie 16 bytes further on in PE32+, whose
        // address and size fields are wider.
        uint32_t countAt = 0;
        uint32_t directoriesAt = 0;
        switch (U16(magic.data())) {
        case 0x10B:
            countAt = 92;
            directoriesAt = 96;
            break; // PE32
        case 0x20B:
            countAt = 108;
            directoriesAt = 112;
            break; // PE32+
        default:
            return false;
        }
        // The resource table is data directory 2.
        const uint32_t resourceDirAt = directoriesAt + 2 * 8;
        // For PE32 the resource entry starts at 96 + 16 = 112, so the optional header must have at
        // least 120 bytes; for PE32+ the figures are 128 and 136.
        if (optionalSize < resourceDirAt + 8)
            return false;
        std::array<uint8_t, 4> count;
        std::array<uint8_t, 8> resourceDir;
        // Entry 2 exists only when the header announces at least three directories.
        if (!ReadArray(FSource, optionalAt + countAt, count) || U32(count.data()) < 3
            || !ReadArray(FSource, optionalAt + resourceDirAt, resourceDir))
            return false;
        FResourceRva = U32(&resourceDir[0]);
        if (FResourceRva == 0 || sectionCount == 0 || sectionCount > MaxSections)
            return false;

        // The section table follows the optional header at the size the file declares, which may
        // be larger than the part read here.
        const uint64_t sectionsAt = optionalAt + optionalSize;
        for (uint32_t i = 0; i < sectionCount; ++i) {
            std::array<uint8_t, 40> header;
            if (!ReadArray(FSource, sectionsAt + uint64_t { i } * header.size(), header))
                return false;
            FSections.push_back(
                { U32(&header[12]), U32(&header[8]), U32(&header[16]), U32(&header[20]) });
        }
        return true;
    }

    // The file offset of [rva, rva + length), which must lie in one section's raw data.
    std::optional<uint64_t> MapRva(uint64_t rva, uint64_t length) const
    {
        for (const TSection& s : FSections) {
            if (rva < s.VirtualAddress)
                continue;
            // With a section at address 0x3000 and raw offset 0x1800, address 0x3010 gives delta
            // 0x10 and file offset 0x1810.
            const uint64_t delta = rva - s.VirtualAddress;
            // The length is compared with what is left after delta instead of being added to the
            // address, so a huge length cannot wrap around and pass.
            if (delta < s.RawSize && length <= s.RawSize - delta) {
                const uint64_t at = uint64_t { s.RawOffset } + delta;
                if (at + length <= FSource.Size())
                    return at;
            }
        }
        return std::nullopt;
    }

    bool ReadDirectory(uint64_t rva, uint32_t& named, uint32_t& numbered, uint64_t& entriesAt)
    {
        std::array<uint8_t, 16> header;
        const auto at = MapRva(rva, header.size());
        if (!at || !ReadArray(FSource, *at, header))
            return false;
        named = U16(&header[12]);
        numbered = U16(&header[14]);
        // Stays an address rather than a file offset, so each entry goes through MapRva again and
        // is checked on its own.
        entriesAt = rva + header.size();
        return true;
    }

    std::optional<TEntry> ReadEntry(uint64_t rva, uint32_t* id)
    {
        std::array<uint8_t, 8> entry;
        const auto at = MapRva(rva, entry.size());
        if (!at || !ReadArray(FSource, *at, entry))
            return std::nullopt;
        if (id)
            *id = U32(&entry[0]);
        const uint32_t target = U32(&entry[4]);
        // The top bit tells a subdirectory from a leaf and the rest is the offset: 0x80000018 is a
        // directory at 0x18.
        return TEntry { target & 0x7FFFFFFF, (target & 0x80000000) != 0 };
    }

    std::optional<TEntry> FindEntry(uint64_t directoryRva, uint32_t wantedId)
    {
        uint32_t named = 0;
        uint32_t numbered = 0;
        uint64_t entriesAt = 0;
        if (!ReadDirectory(directoryRva, named, numbered, entriesAt))
            return std::nullopt;
        // The limit covers named and numbered entries together, because the index runs over both.
        const uint32_t count = std::min(named + numbered, MaxResourceEntries);
        for (uint32_t i = named; i < count; ++i) {
            uint32_t id = 0;
            auto entry = ReadEntry(entriesAt + uint64_t { i } * 8, &id);
            if (!entry)
                return std::nullopt;
            if (id == wantedId)
                return entry;
        }
        return std::nullopt;
    }

    std::optional<TEntry> FirstEntry(uint64_t directoryRva)
    {
        uint32_t named = 0;
        uint32_t numbered = 0;
        uint64_t entriesAt = 0;
        if (!ReadDirectory(directoryRva, named, numbered, entriesAt) || named + numbered == 0)
            return std::nullopt;
        // Named entries precede numbered ones, so this is a named entry if there is one. The id
        // does not matter here, hence the null.
        return ReadEntry(entriesAt, nullptr);
    }

    const TByteSource& FSource;
    uint32_t FResourceRva = 0;
    std::vector<TSection> FSections;
};

// ---- ELF ------------------------------------------------------------------------------------

std::optional<TBlockLocation> LocateInElf(const TByteSource& source)
{
    std::array<uint8_t, 64> header;
    if (!source.Read(0, header.data(), 52)) // the ELF32 header is the shorter one
        return std::nullopt;
    // Byte 4 gives the class, 1 for 32-bit and 2 for 64-bit. Only 52 bytes are filled so far, so a
    // 64-bit header is read again in full before its later fields are used.
    const bool is64 = header[4] == 2;
    if ((header[4] != 1 && !is64) || header[5] != 1) // little-endian only
        return std::nullopt;
    if (is64 && !ReadArray(source, 0, header))
        return std::nullopt;

    const uint64_t tableAt = is64 ? U64(&header[0x28]) : U32(&header[0x20]);
    const uint32_t entrySize = U16(&header[is64 ? 0x3A : 0x2E]);
    const uint32_t count = U16(&header[is64 ? 0x3C : 0x30]);
    const uint32_t namesIndex = U16(&header[is64 ? 0x3E : 0x32]);
    const uint32_t minEntrySize = is64 ? 64 : 40;
    // A file may use section entries larger than the standard 64 or 40 bytes but not smaller ones.
    // The names section must itself be in the table.
    if (tableAt == 0 || entrySize < minEntrySize || count == 0 || namesIndex >= count)
        return std::nullopt;

    struct TElfSection
    {
        uint32_t Name;
        uint32_t Type;
        uint64_t Offset;
        uint64_t Size;
    };
    auto readSection = [&](uint32_t index) -> std::optional<TElfSection> {
        std::array<uint8_t, 64> s;
        // With tableAt within the file, adding index times entrySize, both below 65536, cannot
        // wrap the 64-bit offset.
        if (tableAt > source.Size()
            || !source.Read(tableAt + uint64_t { index } * entrySize, s.data(), minEntrySize))
            return std::nullopt;
        if (is64)
            return TElfSection { U32(&s[0]), U32(&s[4]), U64(&s[0x18]), U64(&s[0x20]) };
        return TElfSection { U32(&s[0]), U32(&s[4]), U32(&s[0x10]), U32(&s[0x14]) };
    };
    constexpr uint32_t ShtNoBits = 8;

    // The names section is read first because the other sections give their names only as offsets
    // into it.
    const auto names = readSection(namesIndex);
    if (!names || names->Type == ShtNoBits || names->Offset > source.Size()
        || names->Size > source.Size() - names->Offset)
        return std::nullopt;
    // Comparing the NUL as well makes the match exact: a section whose name merely begins with
    // SectionName is passed over.
    constexpr size_t NameSize = sizeof(SectionName); // with its NUL
    for (uint32_t i = 0; i < count; ++i) {
        const auto section = readSection(i);
        if (!section)
            return std::nullopt;
        // A NoBits section has no bytes in the file. The subtraction is reached only when the name
        // starts inside the table, so it cannot go below zero.
        if (section->Type == ShtNoBits || section->Name >= names->Size
            || names->Size - section->Name < NameSize)
            continue;
        char name[NameSize];
        if (!source.Read(names->Offset + section->Name, name, NameSize)
            || std::memcmp(name, SectionName, NameSize) != 0)
            continue;
        // A section with the right name but a bad extent ends the search; later sections are not
        // tried.
        if (section->Offset > source.Size() || section->Size > source.Size() - section->Offset)
            return std::nullopt;
        // Capped to fit the 32-bit field. The cap loses nothing, since the root's length that
        // CheckRoot takes has only 16 bits.
        return TBlockLocation { section->Offset,
            static_cast<uint32_t>(std::min<uint64_t>(section->Size, UINT32_MAX)) };
    }
    return std::nullopt;
}

// The root node must be VS_VERSION_INFO and fit in the space the container gives it; the
// block then ends where the root says.
std::optional<TBlockLocation> CheckRoot(const TByteSource& source, TBlockLocation where)
{
    constexpr size_t KeyBytes = sizeof(RootKey); // UTF-16 with its NUL
    std::array<uint8_t, NodeHeaderSize + KeyBytes> head;
    if (where.Size < head.size() || !ReadArray(source, where.Offset, head))
        return std::nullopt;
    const uint16_t length = U16(&head[0]);
    // The root needs at least 38 bytes, 6 of header and 32 of key with its NUL. Unlike a child in
    // ParseNode, a root longer than its container is rejected, not cut.
    if (length < head.size() || length > where.Size)
        return std::nullopt;
    // The match is exact, letter case included, and covers the NUL.
    for (size_t i = 0; i < KeyBytes / 2; ++i) {
        if (U16(&head[NodeHeaderSize + 2 * i]) != static_cast<uint16_t>(RootKey[i]))
            return std::nullopt;
    }
    return TBlockLocation { where.Offset, length };
}

// ---- Block ----------------------------------------------------------------------------------

struct TNode
{
    size_t End;
    size_t KeyStart;
    size_t KeyUnits;
    size_t ValueStart;
    size_t ValueEnd;
    size_t ChildrenStart;
    uint16_t Type;
};

// The node at offset inside a parent that ends at limit. A node claiming more than its parent
// holds is read up to the parent's end, as Windows reads it, so the names inside stay
// reachable. Text values count their length in characters; some tools write bytes instead,
// so a value never reaches past its node.
std::optional<TNode> ParseNode(const uint8_t* block, size_t offset, size_t limit)
{
    // The first test keeps the subtraction from wrapping when alignment has moved offset past the
    // parent's end.
    if (offset > limit || limit - offset < NodeHeaderSize)
        return std::nullopt;
    const uint16_t length = U16(block + offset);
    // A length below the header's 6 bytes, zero included, could not lead to a next sibling, so it
    // is refused.
    if (length < NodeHeaderSize)
        return std::nullopt;
    TNode node {};
    node.End = offset + std::min<size_t>(length, limit - offset);
    node.Type = U16(block + offset + 4);
    node.KeyStart = offset + NodeHeaderSize;
    size_t p = node.KeyStart;
    // Stays at the node's end when the key has no NUL, which leaves the node with an empty value
    // and no children.
    size_t afterKey = node.End;
    for (; p + 2 <= node.End; p += 2) {
        if (U16(block + p) == 0) {
            afterKey = p + 2;
            break;
        }
    }
    node.KeyUnits = (p - node.KeyStart) / 2;
    const size_t valueLength = U16(block + offset + 2);
    // For the usual root the key ends at 38, so the value starts at 40; its 52 bytes end at 92,
    // where the children begin. The clamp covers a node that ends before the padding does.
    node.ValueStart = std::min(Align4(afterKey), node.End);
    node.ValueEnd = node.ValueStart
        + std::min(node.Type == 1 ? 2 * valueLength : valueLength, node.End - node.ValueStart);
    node.ChildrenStart = std::min(Align4(node.ValueEnd), node.End);
    return node;
}

bool KeyEquals(const uint8_t* block, const TNode& node, std::string_view wanted)
{
    // UTF-8 takes at least as many bytes as UTF-16 takes units, so longer keys cannot match.
    if (node.KeyUnits > wanted.size())
        return false;
    // Three bytes per unit is the most Utf16LeToUtf8 writes; the resize then trims to the real
    // length.
    std::string key(node.KeyUnits * 3, '\0');
    key.resize(Utf16LeToUtf8(block + node.KeyStart, node.KeyUnits, key.data()));
    return EqualsIgnoringAsciiCase(key, wanted);
}

} // namespace

// The bytes are not copied, so data must stay alive as long as the source is in use.
TMemorySource::TMemorySource(const void* data, size_t size)
    : FData(static_cast<const uint8_t*>(data))
    , FSize(size)
{ }

uint64_t TMemorySource::Size() const
{
    return FSize;
}

bool TMemorySource::Read(uint64_t offset, void* dest, size_t count) const
{
    // Checked without adding offset and count, whose sum could wrap around.
    if (offset > FSize || count > FSize - offset)
        return false;
    // An empty source may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (count)
        std::memcpy(dest, FData + offset, count);
    return true;
}

std::optional<TBlockLocation> LocateVersionBlock(const TByteSource& source)
{
    std::array<uint8_t, 4> magic;
    if (!ReadArray(source, 0, magic))
        return std::nullopt;
    std::optional<TBlockLocation> where;
    // The first bytes alone choose the format, so a damaged PE image is not tried as ELF. The \x7F
    // stands in its own literal because the E after it would be read as another hex digit.
    if (magic[0] == 'M' && magic[1] == 'Z')
        where = TPeImage(source).Locate();
    else if (std::memcmp(magic.data(),
                 "\x7F"
                 "ELF",
                 4)
        == 0)
        where = LocateInElf(source);
    if (!where)
        return std::nullopt;
    return CheckRoot(source, *where);
}

std::optional<TBlockValue> FindValue(
    const uint8_t* block, size_t blockSize, std::string_view subBlock)
{
    if (!block)
        return std::nullopt;
    auto node = ParseNode(block, 0, blockSize);
    if (!node)
        return std::nullopt;
    size_t segments = 0;
    size_t pos = 0;
    while (pos < subBlock.size()) {
        // Leading, doubled and trailing backslashes are skipped, so "\" and an empty path both
        // leave the root, whose value is the fixed part.
        if (subBlock[pos] == '\\') {
            ++pos;
            continue;
        }
        const size_t stop = std::min(subBlock.find('\\', pos), subBlock.size());
        // For "\VarFileInfo\Translation" the loop takes "VarFileInfo" among the root's children,
        // then "Translation" among the children of that node.
        const std::string_view segment = subBlock.substr(pos, stop - pos);
        pos = stop;
        if (++segments > MaxPathSegments)
            return std::nullopt;
        // Every node is at least 8 bytes apart from the next, so this loop is bounded.
        std::optional<TNode> found;
        for (size_t child = node->ChildrenStart; child < node->End;) {
            auto candidate = ParseNode(block, child, node->End);
            // An unreadable child ends the search on this level, as only its length could tell
            // where the next one starts.
            if (!candidate)
                break;
            if (KeyEquals(block, *candidate, segment)) {
                found = candidate;
                break;
            }
            // ParseNode puts End at least 6 bytes past child, so the search moves forward each
            // time; the first of several equal keys wins.
            child = Align4(candidate->End);
        }
        if (!found)
            return std::nullopt;
        node = found;
    }
    // A node that has children but no value is still found, with size 0.
    return TBlockValue { node->ValueStart, node->ValueEnd - node->ValueStart, node->Type == 1 };
}

std::string TextValue(const uint8_t* block, const TBlockValue& value)
{
    // An odd last byte is ignored by the division. The value must come from FindValue on this same
    // block, as its range is not checked again.
    std::string text(value.Size / 2 * 3, '\0');
    text.resize(Utf16LeToUtf8(block + value.Offset, value.Size / 2, text.data()));
    return text;
}

size_t Utf16LeToUtf8(const uint8_t* units, size_t unitCount, char* out)
{
    size_t written = 0;
    // U+00E9 becomes C3 A9 and U+20AC becomes E2 82 AC. The four-byte form arises only from a
    // surrogate pair, so it still stays within 3 bytes per unit.
    auto put = [&](uint32_t code) {
        if (code < 0x80) {
            out[written++] = static_cast<char>(code);
        } else if (code < 0x800) {
            out[written++] = static_cast<char>(0xC0 | (code >> 6));
            out[written++] = static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out[written++] = static_cast<char>(0xE0 | (code >> 12));
            out[written++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out[written++] = static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out[written++] = static_cast<char>(0xF0 | (code >> 18));
            out[written++] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out[written++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out[written++] = static_cast<char>(0x80 | (code & 0x3F));
        }
    };
    for (size_t i = 0; i < unitCount; ++i) {
        const uint32_t unit = U16(units + 2 * i);
        if (unit == 0)
            break;
        // A high surrogate in the last position has no partner to read and falls through to the
        // replacement below.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < unitCount) {
            const uint32_t low = U16(units + 2 * (i + 1));
            if (low >= 0xDC00 && low < 0xE000) {
                // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The low half is
                // then skipped so that it is not taken for an unpaired one.
                put(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // After an unpaired high surrogate only that unit is replaced; the unit following it is
        // converted in its own turn.
        put(unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
    }
    return written;
}

} // namespace VersionResource
