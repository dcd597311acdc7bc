// SPDX-License-Identifier: MIT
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

const char* const Paths[] = { "\\", "\\VarFileInfo\\Translation",
    "\\StringFileInfo\\080904E4\\FileVersion", "\\StringFileInfo\\080904e4\\FileDescription",
    "\\StringFileInfo\\040904B0\\LegalCopyright", "\\\\StringFileInfo\\\\080904E4\\" };

void QueryBuffer(const uint8_t* block, size_t available, const std::string& extraPath)
{
    if (available < 2)
        return;
    const uint32_t length = block[0] | (block[1] << 8);
    // As GetFileVersionInfoA lays it out: the block as its root claims it, then the text area.
    std::vector<uint8_t> buffer(VersionApi::BufferSizeFor(length));
    std::memcpy(buffer.data(), block, std::min<size_t>(available, length));
    void* value = nullptr;
    uint32_t valueLength = 0;
    auto query = [&](const char* path) {
        if (VersionApi::VerQueryValueA(buffer.data(), path, &value, &valueLength)) {
            const auto* bytes = static_cast<const uint8_t*>(value);
            volatile uint8_t sink = 0;
            for (uint32_t i = 0; i < valueLength; ++i)
                sink = sink ^ bytes[i];
        }
    };
    for (const char* path : Paths)
        query(path);
    query(extraPath.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The last bytes double as a query path, up to a NUL.
    const size_t pathBytes = std::min<size_t>(size, 48);
    std::string extraPath(reinterpret_cast<const char*>(data + size - pathBytes), pathBytes);
    extraPath.resize(std::strlen(extraPath.c_str()));

    const VersionResource::TMemorySource source(data, size);
    if (const auto where = VersionResource::LocateVersionBlock(source)) {
        // A located block lies wholly inside the input.
        if (where->Offset > size || where->Size > size - where->Offset)
            __builtin_trap();
        QueryBuffer(data + where->Offset, where->Size, extraPath);
    }

    for (const char* path : Paths) {
        if (const auto value = VersionResource::FindValue(data, size, path)) {
            if (value->Offset > size || value->Size > size - value->Offset)
                __builtin_trap();
            (void)VersionResource::TextValue(data, *value);
        }
    }
    QueryBuffer(data, size, extraPath);
    return 0;
}
