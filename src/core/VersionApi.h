#pragma once

#include <cstdint>
#include <string>

// Portable stand-ins of the three Windows version functions, over VersionResource. The buffer
// that GetFileVersionInfoA fills holds the version block followed by room where
// VerQueryValueA puts texts converted to 8-bit (UTF-8), as the Windows ANSI functions keep
// their converted texts inside the caller's buffer.
namespace VersionApi {

// The buffer size GetFileVersionInfoA needs for FileName; 0 when the file has no version
// data or cannot be read. Handle is set to 0 (it exists for the caller's bookkeeping only).
uint32_t GetFileVersionInfoSizeA(const char* FileName, uint32_t* Handle);

// Fills Data (Len bytes, at least the size reported above) with the version data.
bool GetFileVersionInfoA(const char* FileName, uint32_t Handle, uint32_t Len, void* Data);

// Looks up SubBlock in a buffer filled by GetFileVersionInfoA. Binary values come back as
// they stand in the block with their length in bytes; texts as NUL-terminated UTF-8 with
// their length in bytes including the NUL (0 for a value stored empty).
bool VerQueryValueA(void* Block, const char* SubBlock, void** Buffer, uint32_t* Len);

// The buffer size for a version block of BlockSize bytes.
uint32_t BufferSizeFor(uint32_t BlockSize);

// The full path of the running program's executable; empty when the system does not say.
std::string RunningProgramPath();

} // namespace VersionApi
