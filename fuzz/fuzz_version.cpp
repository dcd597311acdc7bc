// Version resources from untrusted bytes: the input as an executable (PE or ELF) whose block
// is then queried, and the input as a block straight away, through both the bounded lookup
// and VerQueryValueA's buffer with its text area.
#include "core/VersionApi.h"
#include "core/VersionResource.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const KPaths[] = { "\\", "\\VarFileInfo\\Translation",
    "\\StringFileInfo\\080904E4\\FileVersion", "\\StringFileInfo\\080904e4\\FileDescription",
    "\\StringFileInfo\\040904B0\\LegalCopyright", "\\\\StringFileInfo\\\\080904E4\\" };

void QueryBuffer(const uint8_t* Block, size_t Available, const std::string& ExtraPath)
{
    if (Available < 2)
        return;
    const uint32_t Length = Block[0] | (Block[1] << 8);
    // As GetFileVersionInfoA lays it out: the block as its root claims it, then the text area.
    std::vector<uint8_t> Buffer(VersionApi::BufferSizeFor(Length));
    std::memcpy(Buffer.data(), Block, std::min<size_t>(Available, Length));
    void* Value = nullptr;
    uint32_t ValueLength = 0;
    auto Query = [&](const char* Path) {
        if (VersionApi::VerQueryValueA(Buffer.data(), Path, &Value, &ValueLength)) {
            const auto* Bytes = static_cast<const uint8_t*>(Value);
            volatile uint8_t Sink = 0;
            for (uint32_t I = 0; I < ValueLength; ++I)
                Sink = Sink ^ Bytes[I];
        }
    };
    for (const char* Path : KPaths)
        Query(Path);
    Query(ExtraPath.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    // The last bytes double as a query path, up to a NUL.
    const size_t PathBytes = std::min<size_t>(Size, 48);
    std::string ExtraPath(reinterpret_cast<const char*>(Data + Size - PathBytes), PathBytes);
    ExtraPath.resize(std::strlen(ExtraPath.c_str()));

    const VersionResource::TMemorySource Source(Data, Size);
    if (const auto Where = VersionResource::LocateVersionBlock(Source)) {
        // A located block lies wholly inside the input.
        if (Where->Offset > Size || Where->Size > Size - Where->Offset)
            __builtin_trap();
        QueryBuffer(Data + Where->Offset, Where->Size, ExtraPath);
    }

    for (const char* Path : KPaths) {
        if (const auto Value = VersionResource::FindValue(Data, Size, Path)) {
            if (Value->Offset > Size || Value->Size > Size - Value->Offset)
                __builtin_trap();
            (void)VersionResource::TextValue(Data, *Value);
        }
    }
    QueryBuffer(Data, Size, ExtraPath);
    return 0;
}
