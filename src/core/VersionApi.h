// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

// Portable stand-ins of the three Windows version functions, over VersionResource. The buffer
// that GetFileVersionInfoA fills holds the version block followed by room where
// VerQueryValueA puts texts converted to 8-bit (UTF-8), as the Windows ANSI functions keep
// their converted texts inside the caller's buffer.
namespace VersionApi {

// The buffer size GetFileVersionInfoA needs for fileName; 0 when the file has no version
// data or cannot be read. handle is set to 0 (it exists for the caller's bookkeeping only).
uint32_t GetFileVersionInfoSizeA(const char* fileName, uint32_t* handle);

// Fills data (len bytes, at least the size reported above) with the version data.
bool GetFileVersionInfoA(const char* fileName, uint32_t handle, uint32_t len, void* data);

// Looks up subBlock in a buffer filled by GetFileVersionInfoA. Binary values come back as
// they stand in the block with their length in bytes; texts as NUL-terminated UTF-8 with
// their length in bytes including the NUL (0 for a value stored empty).
bool VerQueryValueA(void* block, const char* subBlock, void** buffer, uint32_t* len);

// The buffer size for a version block of blockSize bytes.
uint32_t BufferSizeFor(uint32_t blockSize);

// The full path of the running program's executable; empty when the system does not say.
std::string RunningProgramPath();

// The version functions as the reader calls them: the system's own on Windows (the real
// GetFileVersionInfoSizeA, GetFileVersionInfoA and VerQueryValueA), the portable ones above
// elsewhere. Having both in one table lets a Windows test hold one against the other.
struct TFunctions
{
    uint32_t (*GetFileVersionInfoSizeA)(const char* fileName, uint32_t* handle);
    bool (*GetFileVersionInfoA)(const char* fileName, uint32_t handle, uint32_t len, void* data);
    bool (*VerQueryValueA)(void* block, const char* subBlock, void** buffer, uint32_t* len);
    std::string (*RunningProgramPath)();
};

const TFunctions& PortableFunctions();
const TFunctions& SystemFunctions();

} // namespace VersionApi
