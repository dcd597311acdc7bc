// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Finding and reading a Windows VS_VERSIONINFO block without Windows: locates the block in a
// PE image (PE32 or PE32+) or in the dedicated section of one of our own ELF programs, and
// answers sub-block queries on it. Every offset and length read from the input is checked, so
// damaged input never leads a read outside the data: a node claiming more than its parent
// holds is read up to the parent's end, anything else damaged means "not found".
namespace VersionResource {

// The ELF section that the build fills with the program's version block.
inline constexpr char SectionName[] = ".kivo.version";
inline constexpr char16_t RootKey[] = u"VS_VERSION_INFO";
inline constexpr uint32_t FixedInfoSignature = 0xFEEF04BD;
// Node header: wLength, wValueLength, wType.
inline constexpr size_t NodeHeaderSize = 6;

// Random access to the bytes of a file or of a memory image.
class TByteSource
{
public:
    virtual ~TByteSource() = default;
    virtual uint64_t Size() const = 0;
    // False when [offset, offset + count) is not wholly inside the source or cannot be read.
    virtual bool Read(uint64_t offset, void* dest, size_t count) const = 0;
};

class TMemorySource final : public TByteSource
{
public:
    TMemorySource(const void* data, size_t size);
    uint64_t Size() const override;
    bool Read(uint64_t offset, void* dest, size_t count) const override;

private:
    const uint8_t* FData;
    size_t FSize;
};

// Where the version block sits in a file; Size is the root node's own length.
struct TBlockLocation
{
    uint64_t Offset = 0;
    uint32_t Size = 0;
};

// Finds the version block of a PE image (resource type RT_VERSION, first name, first language)
// or of an ELF program (section SectionName). Nothing when the input has none or is damaged.
std::optional<TBlockLocation> LocateVersionBlock(const TByteSource& source);

// A value inside a block: its bytes are block[Offset, Offset + Size). IsText marks a value
// stored as UTF-16 text (the node's wType is 1).
struct TBlockValue
{
    size_t Offset = 0;
    size_t Size = 0;
    bool IsText = false;
};

// Looks up a sub-block path such as "\", "\VarFileInfo\Translation" or
// "\StringFileInfo\080904E4\FileVersion". Keys compare without regard to ASCII letter case.
std::optional<TBlockValue> FindValue(
    const uint8_t* block, size_t blockSize, std::string_view subBlock);

// A text value in UTF-8, up to its first NUL or the end of its bytes.
std::string TextValue(const uint8_t* block, const TBlockValue& value);

// Little-endian UTF-16 code units to UTF-8; a unit 0 ends the text, unpaired surrogates
// become U+FFFD. Writes at most 3 bytes per unit and no terminator; returns the bytes written.
size_t Utf16LeToUtf8(const uint8_t* units, size_t unitCount, char* out);

} // namespace VersionResource
