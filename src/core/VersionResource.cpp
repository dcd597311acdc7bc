#include "core/VersionResource.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace VersionResource {

namespace {

// A real program has a handful of resource types and a few dozen sections; these bounds
// only stop damaged counts from turning into millions of reads.
constexpr uint32_t KMaxResourceEntries = 4096;
constexpr uint32_t KMaxSections = 4096;
constexpr size_t KMaxPathSegments = 32;
constexpr uint32_t KRtVersion = 16;

uint16_t U16(const uint8_t* P)
{
    return static_cast<uint16_t>(P[0] | (P[1] << 8));
}

uint32_t U32(const uint8_t* P)
{
    return static_cast<uint32_t>(P[0]) | (static_cast<uint32_t>(P[1]) << 8)
        | (static_cast<uint32_t>(P[2]) << 16) | (static_cast<uint32_t>(P[3]) << 24);
}

uint64_t U64(const uint8_t* P)
{
    return static_cast<uint64_t>(U32(P)) | (static_cast<uint64_t>(U32(P + 4)) << 32);
}

size_t Align4(size_t Offset)
{
    return (Offset + 3) & ~static_cast<size_t>(3);
}

template <size_t N>
bool ReadArray(const TByteSource& Source, uint64_t Offset, std::array<uint8_t, N>& Out)
{
    return Source.Read(Offset, Out.data(), N);
}

bool EqualsIgnoringAsciiCase(std::string_view A, std::string_view B)
{
    if (A.size() != B.size())
        return false;
    for (size_t I = 0; I < A.size(); ++I) {
        auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; };
        if (Lower(A[I]) != Lower(B[I]))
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

class TPeImage
{
public:
    explicit TPeImage(const TByteSource& Source)
        : FSource(Source)
    { }

    std::optional<TBlockLocation> Locate()
    {
        if (!ReadHeaders())
            return std::nullopt;
        // Type level: the RT_VERSION entry among the numbered ones (named entries come first).
        auto Names = FindEntry(FResourceRva, KRtVersion);
        if (!Names || !Names->IsDirectory)
            return std::nullopt;
        auto Languages = FirstEntry(FResourceRva + Names->Offset);
        if (!Languages || !Languages->IsDirectory)
            return std::nullopt;
        auto Data = FirstEntry(FResourceRva + Languages->Offset);
        if (!Data || Data->IsDirectory)
            return std::nullopt;
        std::array<uint8_t, 16> DataEntry;
        const auto EntryAt = MapRva(FResourceRva + Data->Offset, DataEntry.size());
        if (!EntryAt || !ReadArray(FSource, *EntryAt, DataEntry))
            return std::nullopt;
        const uint32_t DataRva = U32(&DataEntry[0]);
        const uint32_t DataSize = U32(&DataEntry[4]);
        const auto DataAt = MapRva(DataRva, DataSize);
        if (!DataAt)
            return std::nullopt;
        return TBlockLocation { *DataAt, DataSize };
    }

private:
    struct TEntry
    {
        uint32_t Offset;
        bool IsDirectory;
    };

    bool ReadHeaders()
    {
        std::array<uint8_t, 64> Dos;
        if (!ReadArray(FSource, 0, Dos) || Dos[0] != 'M' || Dos[1] != 'Z')
            return false;
        const uint64_t PeAt = U32(&Dos[0x3C]);
        std::array<uint8_t, 24> Pe; // signature, COFF header
        if (!ReadArray(FSource, PeAt, Pe) || std::memcmp(Pe.data(), "PE\0\0", 4) != 0)
            return false;
        const uint32_t SectionCount = U16(&Pe[6]);
        const uint32_t OptionalSize = U16(&Pe[20]);
        const uint64_t OptionalAt = PeAt + Pe.size();

        std::array<uint8_t, 2> Magic;
        if (!ReadArray(FSource, OptionalAt, Magic))
            return false;
        uint32_t CountAt = 0;
        uint32_t DirectoriesAt = 0;
        switch (U16(Magic.data())) {
        case 0x10B:
            CountAt = 92;
            DirectoriesAt = 96;
            break; // PE32
        case 0x20B:
            CountAt = 108;
            DirectoriesAt = 112;
            break; // PE32+
        default:
            return false;
        }
        // The resource table is data directory 2.
        const uint32_t ResourceDirAt = DirectoriesAt + 2 * 8;
        if (OptionalSize < ResourceDirAt + 8)
            return false;
        std::array<uint8_t, 4> Count;
        std::array<uint8_t, 8> ResourceDir;
        if (!ReadArray(FSource, OptionalAt + CountAt, Count) || U32(Count.data()) < 3
            || !ReadArray(FSource, OptionalAt + ResourceDirAt, ResourceDir))
            return false;
        FResourceRva = U32(&ResourceDir[0]);
        if (FResourceRva == 0 || SectionCount == 0 || SectionCount > KMaxSections)
            return false;

        const uint64_t SectionsAt = OptionalAt + OptionalSize;
        for (uint32_t I = 0; I < SectionCount; ++I) {
            std::array<uint8_t, 40> Header;
            if (!ReadArray(FSource, SectionsAt + uint64_t { I } * Header.size(), Header))
                return false;
            FSections.push_back(
                { U32(&Header[12]), U32(&Header[8]), U32(&Header[16]), U32(&Header[20]) });
        }
        return true;
    }

    // The file offset of [Rva, Rva + Length), which must lie in one section's raw data.
    std::optional<uint64_t> MapRva(uint64_t Rva, uint64_t Length) const
    {
        for (const TSection& S : FSections) {
            if (Rva < S.VirtualAddress)
                continue;
            const uint64_t Delta = Rva - S.VirtualAddress;
            if (Delta < S.RawSize && Length <= S.RawSize - Delta) {
                const uint64_t At = uint64_t { S.RawOffset } + Delta;
                if (At + Length <= FSource.Size())
                    return At;
            }
        }
        return std::nullopt;
    }

    bool ReadDirectory(uint64_t Rva, uint32_t& Named, uint32_t& Numbered, uint64_t& EntriesAt)
    {
        std::array<uint8_t, 16> Header;
        const auto At = MapRva(Rva, Header.size());
        if (!At || !ReadArray(FSource, *At, Header))
            return false;
        Named = U16(&Header[12]);
        Numbered = U16(&Header[14]);
        EntriesAt = Rva + Header.size();
        return true;
    }

    std::optional<TEntry> ReadEntry(uint64_t Rva, uint32_t* Id)
    {
        std::array<uint8_t, 8> Entry;
        const auto At = MapRva(Rva, Entry.size());
        if (!At || !ReadArray(FSource, *At, Entry))
            return std::nullopt;
        if (Id)
            *Id = U32(&Entry[0]);
        const uint32_t Target = U32(&Entry[4]);
        return TEntry { Target & 0x7FFFFFFF, (Target & 0x80000000) != 0 };
    }

    std::optional<TEntry> FindEntry(uint64_t DirectoryRva, uint32_t WantedId)
    {
        uint32_t Named = 0;
        uint32_t Numbered = 0;
        uint64_t EntriesAt = 0;
        if (!ReadDirectory(DirectoryRva, Named, Numbered, EntriesAt))
            return std::nullopt;
        const uint32_t Count = std::min(Named + Numbered, KMaxResourceEntries);
        for (uint32_t I = Named; I < Count; ++I) {
            uint32_t Id = 0;
            auto Entry = ReadEntry(EntriesAt + uint64_t { I } * 8, &Id);
            if (!Entry)
                return std::nullopt;
            if (Id == WantedId)
                return Entry;
        }
        return std::nullopt;
    }

    std::optional<TEntry> FirstEntry(uint64_t DirectoryRva)
    {
        uint32_t Named = 0;
        uint32_t Numbered = 0;
        uint64_t EntriesAt = 0;
        if (!ReadDirectory(DirectoryRva, Named, Numbered, EntriesAt) || Named + Numbered == 0)
            return std::nullopt;
        return ReadEntry(EntriesAt, nullptr);
    }

    const TByteSource& FSource;
    uint32_t FResourceRva = 0;
    std::vector<TSection> FSections;
};

// ---- ELF ------------------------------------------------------------------------------------

std::optional<TBlockLocation> LocateInElf(const TByteSource& Source)
{
    std::array<uint8_t, 64> Header;
    if (!Source.Read(0, Header.data(), 52)) // the ELF32 header is the shorter one
        return std::nullopt;
    const bool Is64 = Header[4] == 2;
    if ((Header[4] != 1 && !Is64) || Header[5] != 1) // little-endian only
        return std::nullopt;
    if (Is64 && !ReadArray(Source, 0, Header))
        return std::nullopt;

    const uint64_t TableAt = Is64 ? U64(&Header[0x28]) : U32(&Header[0x20]);
    const uint32_t EntrySize = U16(&Header[Is64 ? 0x3A : 0x2E]);
    const uint32_t Count = U16(&Header[Is64 ? 0x3C : 0x30]);
    const uint32_t NamesIndex = U16(&Header[Is64 ? 0x3E : 0x32]);
    const uint32_t MinEntrySize = Is64 ? 64 : 40;
    if (TableAt == 0 || EntrySize < MinEntrySize || Count == 0 || NamesIndex >= Count)
        return std::nullopt;

    struct TElfSection
    {
        uint32_t Name;
        uint32_t Type;
        uint64_t Offset;
        uint64_t Size;
    };
    auto ReadSection = [&](uint32_t Index) -> std::optional<TElfSection> {
        std::array<uint8_t, 64> S;
        if (TableAt > Source.Size()
            || !Source.Read(TableAt + uint64_t { Index } * EntrySize, S.data(), MinEntrySize))
            return std::nullopt;
        if (Is64)
            return TElfSection { U32(&S[0]), U32(&S[4]), U64(&S[0x18]), U64(&S[0x20]) };
        return TElfSection { U32(&S[0]), U32(&S[4]), U32(&S[0x10]), U32(&S[0x14]) };
    };
    constexpr uint32_t KShtNoBits = 8;

    const auto Names = ReadSection(NamesIndex);
    if (!Names || Names->Type == KShtNoBits || Names->Offset > Source.Size()
        || Names->Size > Source.Size() - Names->Offset)
        return std::nullopt;
    constexpr size_t KNameSize = sizeof(KSectionName); // with its NUL
    for (uint32_t I = 0; I < Count; ++I) {
        const auto Section = ReadSection(I);
        if (!Section)
            return std::nullopt;
        if (Section->Type == KShtNoBits || Section->Name >= Names->Size
            || Names->Size - Section->Name < KNameSize)
            continue;
        char Name[KNameSize];
        if (!Source.Read(Names->Offset + Section->Name, Name, KNameSize)
            || std::memcmp(Name, KSectionName, KNameSize) != 0)
            continue;
        if (Section->Offset > Source.Size() || Section->Size > Source.Size() - Section->Offset)
            return std::nullopt;
        return TBlockLocation { Section->Offset,
            static_cast<uint32_t>(std::min<uint64_t>(Section->Size, UINT32_MAX)) };
    }
    return std::nullopt;
}

// The root node must be VS_VERSION_INFO and fit in the space the container gives it; the
// block then ends where the root says.
std::optional<TBlockLocation> CheckRoot(const TByteSource& Source, TBlockLocation Where)
{
    constexpr size_t KKeyBytes = sizeof(KRootKey); // UTF-16 with its NUL
    std::array<uint8_t, KNodeHeaderSize + KKeyBytes> Head;
    if (Where.Size < Head.size() || !ReadArray(Source, Where.Offset, Head))
        return std::nullopt;
    const uint16_t Length = U16(&Head[0]);
    if (Length < Head.size() || Length > Where.Size)
        return std::nullopt;
    for (size_t I = 0; I < KKeyBytes / 2; ++I) {
        if (U16(&Head[KNodeHeaderSize + 2 * I]) != static_cast<uint16_t>(KRootKey[I]))
            return std::nullopt;
    }
    return TBlockLocation { Where.Offset, Length };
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

// The node at Offset inside a parent that ends at Limit. A node claiming more than its parent
// holds is read up to the parent's end, as Windows reads it, so the names inside stay
// reachable. Text values count their length in characters; some tools write bytes instead,
// so a value never reaches past its node.
std::optional<TNode> ParseNode(const uint8_t* Block, size_t Offset, size_t Limit)
{
    if (Offset > Limit || Limit - Offset < KNodeHeaderSize)
        return std::nullopt;
    const uint16_t Length = U16(Block + Offset);
    if (Length < KNodeHeaderSize)
        return std::nullopt;
    TNode Node {};
    Node.End = Offset + std::min<size_t>(Length, Limit - Offset);
    Node.Type = U16(Block + Offset + 4);
    Node.KeyStart = Offset + KNodeHeaderSize;
    size_t P = Node.KeyStart;
    size_t AfterKey = Node.End;
    for (; P + 2 <= Node.End; P += 2) {
        if (U16(Block + P) == 0) {
            AfterKey = P + 2;
            break;
        }
    }
    Node.KeyUnits = (P - Node.KeyStart) / 2;
    const size_t ValueLength = U16(Block + Offset + 2);
    Node.ValueStart = std::min(Align4(AfterKey), Node.End);
    Node.ValueEnd = Node.ValueStart
        + std::min(Node.Type == 1 ? 2 * ValueLength : ValueLength, Node.End - Node.ValueStart);
    Node.ChildrenStart = std::min(Align4(Node.ValueEnd), Node.End);
    return Node;
}

bool KeyEquals(const uint8_t* Block, const TNode& Node, std::string_view Wanted)
{
    // UTF-8 takes at least as many bytes as UTF-16 takes units, so longer keys cannot match.
    if (Node.KeyUnits > Wanted.size())
        return false;
    std::string Key(Node.KeyUnits * 3, '\0');
    Key.resize(Utf16LeToUtf8(Block + Node.KeyStart, Node.KeyUnits, Key.data()));
    return EqualsIgnoringAsciiCase(Key, Wanted);
}

} // namespace

TMemorySource::TMemorySource(const void* Data, size_t Size)
    : FData(static_cast<const uint8_t*>(Data))
    , FSize(Size)
{ }

uint64_t TMemorySource::Size() const
{
    return FSize;
}

bool TMemorySource::Read(uint64_t Offset, void* Dest, size_t Count) const
{
    if (Offset > FSize || Count > FSize - Offset)
        return false;
    if (Count)
        std::memcpy(Dest, FData + Offset, Count);
    return true;
}

std::optional<TBlockLocation> LocateVersionBlock(const TByteSource& Source)
{
    std::array<uint8_t, 4> Magic;
    if (!ReadArray(Source, 0, Magic))
        return std::nullopt;
    std::optional<TBlockLocation> Where;
    if (Magic[0] == 'M' && Magic[1] == 'Z')
        Where = TPeImage(Source).Locate();
    else if (std::memcmp(Magic.data(),
                 "\x7F"
                 "ELF",
                 4)
        == 0)
        Where = LocateInElf(Source);
    if (!Where)
        return std::nullopt;
    return CheckRoot(Source, *Where);
}

std::optional<TBlockValue> FindValue(
    const uint8_t* Block, size_t BlockSize, std::string_view SubBlock)
{
    if (!Block)
        return std::nullopt;
    auto Node = ParseNode(Block, 0, BlockSize);
    if (!Node)
        return std::nullopt;
    size_t Segments = 0;
    size_t Pos = 0;
    while (Pos < SubBlock.size()) {
        if (SubBlock[Pos] == '\\') {
            ++Pos;
            continue;
        }
        const size_t Stop = std::min(SubBlock.find('\\', Pos), SubBlock.size());
        const std::string_view Segment = SubBlock.substr(Pos, Stop - Pos);
        Pos = Stop;
        if (++Segments > KMaxPathSegments)
            return std::nullopt;
        // Every node is at least 8 bytes apart from the next, so this loop is bounded.
        std::optional<TNode> Found;
        for (size_t Child = Node->ChildrenStart; Child < Node->End;) {
            auto Candidate = ParseNode(Block, Child, Node->End);
            if (!Candidate)
                break;
            if (KeyEquals(Block, *Candidate, Segment)) {
                Found = Candidate;
                break;
            }
            Child = Align4(Candidate->End);
        }
        if (!Found)
            return std::nullopt;
        Node = Found;
    }
    return TBlockValue { Node->ValueStart, Node->ValueEnd - Node->ValueStart, Node->Type == 1 };
}

std::string TextValue(const uint8_t* Block, const TBlockValue& Value)
{
    std::string Text(Value.Size / 2 * 3, '\0');
    Text.resize(Utf16LeToUtf8(Block + Value.Offset, Value.Size / 2, Text.data()));
    return Text;
}

size_t Utf16LeToUtf8(const uint8_t* Units, size_t UnitCount, char* Out)
{
    size_t Written = 0;
    auto Put = [&](uint32_t Code) {
        if (Code < 0x80) {
            Out[Written++] = static_cast<char>(Code);
        } else if (Code < 0x800) {
            Out[Written++] = static_cast<char>(0xC0 | (Code >> 6));
            Out[Written++] = static_cast<char>(0x80 | (Code & 0x3F));
        } else if (Code < 0x10000) {
            Out[Written++] = static_cast<char>(0xE0 | (Code >> 12));
            Out[Written++] = static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
            Out[Written++] = static_cast<char>(0x80 | (Code & 0x3F));
        } else {
            Out[Written++] = static_cast<char>(0xF0 | (Code >> 18));
            Out[Written++] = static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
            Out[Written++] = static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
            Out[Written++] = static_cast<char>(0x80 | (Code & 0x3F));
        }
    };
    for (size_t I = 0; I < UnitCount; ++I) {
        const uint32_t Unit = U16(Units + 2 * I);
        if (Unit == 0)
            break;
        if (Unit >= 0xD800 && Unit < 0xDC00 && I + 1 < UnitCount) {
            const uint32_t Low = U16(Units + 2 * (I + 1));
            if (Low >= 0xDC00 && Low < 0xE000) {
                Put(0x10000 + ((Unit - 0xD800) << 10) + (Low - 0xDC00));
                ++I;
                continue;
            }
        }
        Put(Unit >= 0xD800 && Unit < 0xE000 ? 0xFFFD : Unit);
    }
    return Written;
}

} // namespace VersionResource
