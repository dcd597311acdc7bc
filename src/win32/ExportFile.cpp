// SPDX-License-Identifier: MIT
#include "win32/ExportFile.h"

#include "core/KivoError.h"
#include "core/SystemError.h"
#include "win32/WideText.h"

#include <windows.h>

// Carries creation, write, length check and flush in one flag, renames the draft only if all held,
// and turns a failure at any step into one EKivoError.
void WriteExportFile(const std::filesystem::path& file, const std::string& bytes)
{
    std::filesystem::path draft = file;
    // The process id keeps two running programs off one draft: log.txt in process 42 is drafted as
    // log.txt.kivo-42.tmp, in the same directory.
    draft += L".kivo-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    const HANDLE handle = CreateFileW(
        draft.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    bool whole = handle != INVALID_HANDLE_VALUE
        && WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)
        && written == bytes.size() && FlushFileBuffers(handle);
    // Read before CloseHandle, which may overwrite the thread's last error.
    DWORD error = GetLastError();
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    if (whole
        && !MoveFileExW(
            draft.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        whole = false;
        error = GetLastError();
    }
    if (!whole) {
        if (handle != INVALID_HANDLE_VALUE)
            DeleteFileW(draft.c_str());
        throw EKivoError("The history cannot be written to " + AnsiFromWide(file.native()) + ": "
            + SystemErrorDescription(static_cast<int>(error)));
    }
}
