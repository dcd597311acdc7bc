// SPDX-License-Identifier: MIT
// The change record's files on Windows: a folder under the user's local application data, a mutex
// of the session in place of a lock on the file.
#include "core/ChangeRecord.h"
#include "core/ChangeRecordFiles.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <io.h>
#include <iterator>
#include <sys/stat.h>
#include <system_error>
#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

namespace fs = std::filesystem;

namespace ChangeRecordFiles {

namespace {

std::string Utf8FromWide(const std::wstring& wide)
{
    if (wide.empty())
        return {};
    const int size = WideCharToMultiByte(
        CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(std::size_t(size), '\0');
    WideCharToMultiByte(
        CP_UTF8, 0, wide.data(), int(wide.size()), text.data(), size, nullptr, nullptr);
    return text;
}

// The window and the command line may append at once: one at a time, the roll too. A mutex of
// the user's session named for the folder does what a lock on the file does elsewhere; a lock
// on the file's bytes would also keep readers out of them here. One writer that never lets go
// turns into a record that cannot be written, not a window that waits for it.
class TRecordLock final
{
public:
    TRecordLock(const fs::path& folder, const fs::path& file, TAccess access)
    {
        std::uint64_t hash = 1469598103934665603ull; // FNV-1a: the same name in every program
        for (const wchar_t c : folder.native()) {
            hash ^= std::uint64_t(towlower(c));
            hash *= 1099511628211ull;
        }
        const std::wstring name = L"Local\\KivoAdminChangeRecord-" + std::to_wstring(hash);
        FMutex = CreateMutexW(nullptr, FALSE, name.c_str());
        const DWORD waited = FMutex
            ? WaitForSingleObject(FMutex, DWORD(TChangeRecord::LockWait.count()))
            : WAIT_FAILED;
        // WAIT_ABANDONED: a writer ended holding it; it is this one's now, the record is whole.
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
            if (FMutex)
                CloseHandle(FMutex);
            ThrowRecordError(file, access, Busy);
        }
    }
    ~TRecordLock()
    {
        ReleaseMutex(FMutex);
        CloseHandle(FMutex);
    }
    TRecordLock(const TRecordLock&) = delete;
    TRecordLock& operator=(const TRecordLock&) = delete;

private:
    HANDLE FMutex = nullptr;
};

// The older files move up by one, the oldest goes; the current file becomes the first.
void Roll(const fs::path& folder, const fs::path& file)
{
    std::error_code ignored;
    fs::remove(RolledFile(folder, TChangeRecord::KeptFiles), ignored);
    for (int number = TChangeRecord::KeptFiles - 1; number >= 1; --number)
        fs::rename(RolledFile(folder, number), RolledFile(folder, number + 1), ignored);
    fs::rename(file, RolledFile(folder, 1), ignored);
}

void MakeFolder(const fs::path& folder)
{
    std::error_code error;
    if (fs::is_directory(folder, error))
        return;
    fs::create_directories(folder.parent_path(), error);
    // Under the user's local application data, which only the user may open.
    fs::create_directory(folder, error);
    if (error)
        ThrowRecordError(folder, TAccess::Write, error.message());
}

} // namespace

std::string CurrentUser()
{
    wchar_t name[257] = {};
    DWORD size = DWORD(std::size(name));
    if (GetUserNameW(name, &size))
        return Utf8FromWide(name);
    return {};
}

fs::path DefaultFolder()
{
    PWSTR path = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path)))
        return {};
    const fs::path folder = fs::path(path) / "Kivo";
    CoTaskMemFree(path);
    return folder;
}

void Append(const fs::path& folder, std::string_view line)
{
    const fs::path file = folder / TChangeRecord::FileName;
    MakeFolder(folder);
    const TRecordLock lock(folder, file, TAccess::Write);
    const auto open = [&] {
        const int fd = _wopen(
            file.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0)
            ThrowRecordError(file, TAccess::Write, ErrnoText(errno));
        return fd;
    };
    int fd = open();
    const long long size = _filelengthi64(fd);
    if (size > 0 && std::uintmax_t(size) + line.size() > TChangeRecord::RollBytes) {
        _close(fd);
        Roll(folder, file);
        fd = open();
    }
    const int written = _write(fd, line.data(), unsigned(line.size()));
    const int savedErrno = errno;
    const bool flushed = written == int(line.size()) && _commit(fd) == 0;
    _close(fd);
    if (!flushed)
        ThrowRecordError(file, TAccess::Write,
            written == int(line.size()) || written < 0 ? ErrnoText(savedErrno)
                                                       : "the disk took only part of the line");
}

std::vector<std::string> ReadFiles(const fs::path& folder)
{
    std::vector<std::string> contents;
    const fs::path current = folder / TChangeRecord::FileName;
    const TRecordLock lock(folder, current, TAccess::Read);
    const auto read = [&](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (int number = TChangeRecord::KeptFiles; number >= 1; --number)
        read(RolledFile(folder, number));
    read(current);
    return contents;
}

} // namespace ChangeRecordFiles
