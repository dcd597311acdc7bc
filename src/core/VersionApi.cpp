// SPDX-License-Identifier: MIT
#include "core/VersionApi.h"

#include "core/VersionResource.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#if defined(__linux__)
#include <climits>
#include <unistd.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace VersionApi {

namespace {

using namespace VersionResource;

class TFileSource final : public TByteSource
{
public:
    explicit TFileSource(const char* fileName)
    {
        // Only regular files: opening a FIFO or a device would wait for a writer for ever.
        std::error_code error;
        if (!std::filesystem::is_regular_file(fileName, error))
            return;
        FStream.open(fileName, std::ios::binary);
        if (FStream && FStream.seekg(0, std::ios::end)) {
            const auto end = FStream.tellg();
            if (end > 0)
                FSize = static_cast<uint64_t>(end);
        }
    }

    uint64_t Size() const override { return FSize; }

    bool Read(uint64_t offset, void* dest, size_t count) const override
    {
        if (offset > FSize || count > FSize - offset)
            return false;
        FStream.clear();
        if (!FStream.seekg(static_cast<std::streamoff>(offset)))
            return false;
        FStream.read(static_cast<char*>(dest), static_cast<std::streamsize>(count));
        return FStream.gcount() == static_cast<std::streamsize>(count);
    }

private:
    mutable std::ifstream FStream;
    uint64_t FSize = 0;
};

uint32_t Align4(uint32_t value)
{
    return (value + 3) & ~uint32_t { 3 };
}

} // namespace

uint32_t BufferSizeFor(uint32_t blockSize)
{
    // A text of n UTF-16 units at block offset o is converted to at most 3n bytes plus a NUL
    // at 3o/2 in the text area, so texts never overlap and the last one still fits.
    return Align4(blockSize) + blockSize / 2 * 3 + 4;
}

uint32_t GetFileVersionInfoSizeA(const char* fileName, uint32_t* handle)
{
    if (handle)
        *handle = 0;
    if (!fileName)
        return 0;
    const TFileSource source(fileName);
    const auto where = LocateVersionBlock(source);
    return where ? BufferSizeFor(where->Size) : 0;
}

bool GetFileVersionInfoA(const char* fileName, uint32_t, uint32_t len, void* data)
{
    if (!fileName || !data)
        return false;
    const TFileSource source(fileName);
    const auto where = LocateVersionBlock(source);
    if (!where || len < BufferSizeFor(where->Size))
        return false;
    auto* bytes = static_cast<uint8_t*>(data);
    std::memset(bytes, 0, BufferSizeFor(where->Size));
    // The root length was checked on the first read; a file changed since then must not
    // leave a block that claims more than was copied.
    return source.Read(where->Offset, bytes, where->Size)
        && (bytes[0] | (bytes[1] << 8)) == static_cast<int>(where->Size);
}

bool VerQueryValueA(void* block, const char* subBlock, void** buffer, uint32_t* len)
{
    if (!block || !subBlock || !buffer || !len)
        return false;
    auto* bytes = static_cast<uint8_t*>(block);
    const uint32_t blockSize = bytes[0] | (bytes[1] << 8);
    const auto value = FindValue(bytes, blockSize, subBlock);
    if (!value)
        return false;
    if (!value->IsText) {
        *buffer = bytes + value->Offset;
        *len = static_cast<uint32_t>(value->Size);
        return true;
    }
    char* text = reinterpret_cast<char*>(bytes + Align4(blockSize) + value->Offset * 3 / 2);
    const size_t written = Utf16LeToUtf8(bytes + value->Offset, value->Size / 2, text);
    text[written] = '\0';
    *buffer = text;
    *len = value->Size ? static_cast<uint32_t>(written + 1) : 0;
    return true;
}

std::string RunningProgramPath()
{
#if defined(__linux__)
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length > 0 && static_cast<size_t>(length) < sizeof path) {
        std::string result(path, static_cast<size_t>(length));
        // A program replaced on disk while it runs (an upgrade, a rebuild) still reads as
        // itself through the kernel's link.
        if (result.ends_with(" (deleted)"))
            return "/proc/self/exe";
        return result;
    }
#elif defined(_WIN32)
    char path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // A path cut short at the buffer's end would name another file.
    if (length > 0 && length < sizeof path)
        return std::string(path, length);
#endif
    return {};
}

const TFunctions& PortableFunctions()
{
    static const TFunctions functions { GetFileVersionInfoSizeA, GetFileVersionInfoA,
        VerQueryValueA, RunningProgramPath };
    return functions;
}

#if !defined(_WIN32)
const TFunctions& SystemFunctions()
{
    return PortableFunctions();
}
#endif

} // namespace VersionApi
