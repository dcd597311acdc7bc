#include "core/VersionApi.h"

#include "core/VersionResource.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#if defined(__linux__)
#include <climits>
#include <unistd.h>
#endif

namespace VersionApi {

namespace {

using namespace VersionResource;

class TFileSource final : public TByteSource
{
public:
    explicit TFileSource(const char* FileName)
    {
        // Only regular files: opening a FIFO or a device would wait for a writer for ever.
        std::error_code Error;
        if (!std::filesystem::is_regular_file(FileName, Error))
            return;
        FStream.open(FileName, std::ios::binary);
        if (FStream && FStream.seekg(0, std::ios::end)) {
            const auto End = FStream.tellg();
            if (End > 0)
                FSize = static_cast<uint64_t>(End);
        }
    }

    uint64_t Size() const override { return FSize; }

    bool Read(uint64_t Offset, void* Dest, size_t Count) const override
    {
        if (Offset > FSize || Count > FSize - Offset)
            return false;
        FStream.clear();
        if (!FStream.seekg(static_cast<std::streamoff>(Offset)))
            return false;
        FStream.read(static_cast<char*>(Dest), static_cast<std::streamsize>(Count));
        return FStream.gcount() == static_cast<std::streamsize>(Count);
    }

private:
    mutable std::ifstream FStream;
    uint64_t FSize = 0;
};

uint32_t Align4(uint32_t Value)
{
    return (Value + 3) & ~uint32_t { 3 };
}

} // namespace

uint32_t BufferSizeFor(uint32_t BlockSize)
{
    // A text of n UTF-16 units at block offset o is converted to at most 3n bytes plus a NUL
    // at 3o/2 in the text area, so texts never overlap and the last one still fits.
    return Align4(BlockSize) + BlockSize / 2 * 3 + 4;
}

uint32_t GetFileVersionInfoSizeA(const char* FileName, uint32_t* Handle)
{
    if (Handle)
        *Handle = 0;
    if (!FileName)
        return 0;
    const TFileSource Source(FileName);
    const auto Where = LocateVersionBlock(Source);
    return Where ? BufferSizeFor(Where->Size) : 0;
}

bool GetFileVersionInfoA(const char* FileName, uint32_t, uint32_t Len, void* Data)
{
    if (!FileName || !Data)
        return false;
    const TFileSource Source(FileName);
    const auto Where = LocateVersionBlock(Source);
    if (!Where || Len < BufferSizeFor(Where->Size))
        return false;
    auto* Bytes = static_cast<uint8_t*>(Data);
    std::memset(Bytes, 0, BufferSizeFor(Where->Size));
    // The root length was checked on the first read; a file changed since then must not
    // leave a block that claims more than was copied.
    return Source.Read(Where->Offset, Bytes, Where->Size)
        && (Bytes[0] | (Bytes[1] << 8)) == static_cast<int>(Where->Size);
}

bool VerQueryValueA(void* Block, const char* SubBlock, void** Buffer, uint32_t* Len)
{
    if (!Block || !SubBlock || !Buffer || !Len)
        return false;
    auto* Bytes = static_cast<uint8_t*>(Block);
    const uint32_t BlockSize = Bytes[0] | (Bytes[1] << 8);
    const auto Value = FindValue(Bytes, BlockSize, SubBlock);
    if (!Value)
        return false;
    if (!Value->IsText) {
        *Buffer = Bytes + Value->Offset;
        *Len = static_cast<uint32_t>(Value->Size);
        return true;
    }
    char* Text = reinterpret_cast<char*>(Bytes + Align4(BlockSize) + Value->Offset * 3 / 2);
    const size_t Written = Utf16LeToUtf8(Bytes + Value->Offset, Value->Size / 2, Text);
    Text[Written] = '\0';
    *Buffer = Text;
    *Len = Value->Size ? static_cast<uint32_t>(Written + 1) : 0;
    return true;
}

std::string RunningProgramPath()
{
#if defined(__linux__)
    char Path[PATH_MAX];
    const ssize_t Length = readlink("/proc/self/exe", Path, sizeof Path);
    if (Length > 0 && static_cast<size_t>(Length) < sizeof Path) {
        std::string Result(Path, static_cast<size_t>(Length));
        // A program replaced on disk while it runs (an upgrade, a rebuild) still reads as
        // itself through the kernel's link.
        if (Result.ends_with(" (deleted)"))
            return "/proc/self/exe";
        return Result;
    }
#endif
    return {};
}

} // namespace VersionApi
