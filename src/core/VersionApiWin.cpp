// SPDX-License-Identifier: MIT
// The version functions of Windows itself, behind the reader's table.
#include "core/VersionApi.h"

#include <windows.h>

namespace VersionApi {

namespace {

// DWORD is unsigned long and uint32_t is not, so the system function cannot stand in the table
// directly. The wrapper takes the handle in a local and copies it out unless the caller passed
// null.
uint32_t SystemGetFileVersionInfoSizeA(const char* fileName, uint32_t* handle)
{
    DWORD systemHandle = 0;
    const DWORD size = ::GetFileVersionInfoSizeA(fileName, &systemHandle);
    if (handle)
        *handle = systemHandle;
    return size;
}

bool SystemGetFileVersionInfoA(const char* fileName, uint32_t handle, uint32_t len, void* data)
{
    return ::GetFileVersionInfoA(fileName, handle, len, data) != FALSE;
}

bool SystemVerQueryValueA(void* block, const char* subBlock, void** buffer, uint32_t* len)
{
    UINT length = 0;
    const BOOL found = ::VerQueryValueA(block, subBlock, buffer, &length);
    if (len)
        *len = length;
    return found != FALSE;
}

} // namespace

const TFunctions& SystemFunctions()
{
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid. The initializers must follow the field order of TFunctions.
    static const TFunctions functions { SystemGetFileVersionInfoSizeA, SystemGetFileVersionInfoA,
        SystemVerQueryValueA, RunningProgramPath };
    return functions;
}

} // namespace VersionApi
