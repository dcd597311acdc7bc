// SPDX-License-Identifier: MIT
#include "core/ChangeRecord.h"

#include "core/Base64.h"
#include "core/ClockText.h"
#include "core/KivoError.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr TChangeOutcome Outcomes[] = { TChangeOutcome::Sent, TChangeOutcome::NotSent,
    TChangeOutcome::Confirmed, TChangeOutcome::Contradicted };

std::string UtcNow()
{
    const auto now = std::chrono::system_clock::now();
    const auto ms
        = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count()
        % 1000;
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(ms));
    return ClockText(now, "%Y-%m-%dT%H:%M:%S", true) + fraction;
}

#ifdef _WIN32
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
#endif

std::string CurrentUser()
{
#ifdef _WIN32
    wchar_t name[257] = {};
    DWORD size = DWORD(std::size(name));
    if (GetUserNameW(name, &size))
        return Utf8FromWide(name);
#else
    struct passwd entry
    {
    };
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->pw_name;
    if (const char* user = std::getenv("USER"))
        return user;
#endif
    return {};
}

// Text where the line keeps text; bytes that are not UTF-8 show with U+FFFD there, and go
// exactly as they are beside it, in base64.
void PutText(json& object, const char* key, std::string_view bytes)
{
    json& text = object[key] = std::string(bytes);
    try {
        (void)text.dump();
    } catch (const json::type_error&) {
        text = json::parse(text.dump(-1, ' ', false, json::error_handler_t::replace));
        object[std::string(key) + "_base64"] = EncodeBase64(bytes);
    }
}

std::optional<std::string> GetText(const json& object, const char* key)
{
    const std::string raw = std::string(key) + "_base64";
    if (const auto found = object.find(raw); found != object.end() && found->is_string())
        return DecodeBase64(found->get<std::string>());
    if (const auto found = object.find(key); found != object.end() && found->is_string())
        return found->get<std::string>();
    return std::nullopt;
}

// A member the record writes as plain text only: absent (empty), or a string with no base64
// form beside it. Any other form makes the line one that would not write back as it reads.
bool GetPlainText(const json& object, const char* key, std::string& text)
{
    if (object.contains(std::string(key) + "_base64"))
        return false;
    const auto found = object.find(key);
    if (found == object.end())
        return true;
    if (!found->is_string())
        return false;
    text = found->get<std::string>();
    return true;
}

// The shape UtcNow writes.
bool IsRecordTime(std::string_view text)
{
    constexpr std::string_view Shape = "dddd-dd-ddTdd:dd:dd.dddZ";
    if (text.size() != Shape.size())
        return false;
    for (std::size_t i = 0; i < Shape.size(); ++i)
        if (Shape[i] == 'd' ? text[i] < '0' || text[i] > '9' : text[i] != Shape[i])
            return false;
    return true;
}

std::string ErrnoText(int code)
{
    return std::generic_category().message(code);
}

fs::path RolledFile(const fs::path& folder, int number)
{
    return folder / ("changes." + std::to_string(number) + ".jsonl");
}

enum class TAccess { Write, Read };

[[noreturn]] void ThrowRecordError(const fs::path& file, TAccess access, const std::string& reason)
{
    throw EKivoError("The change record " + file.string()
        + (access == TAccess::Write ? " cannot be written: " : " cannot be read: ") + reason);
}

[[noreturn]] void ThrowWriteError(const fs::path& file, const std::string& reason)
{
    ThrowRecordError(file, TAccess::Write, reason);
}

constexpr char Busy[] = "another program keeps it busy";

#ifdef _WIN32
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
#endif

#ifdef _WIN32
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
        ThrowWriteError(folder, error.message());
}
#else
class TFd final
{
public:
    explicit TFd(int fd = -1) noexcept
        : FFd(fd)
    { }
    TFd(TFd&& other) noexcept
        : FFd(std::exchange(other.FFd, -1))
    { }
    TFd& operator=(TFd&& other) noexcept
    {
        std::swap(FFd, other.FFd);
        return *this;
    }
    ~TFd()
    {
        if (FFd >= 0)
            close(FFd);
    }
    int Get() const noexcept { return FFd; }

private:
    int FFd;
};

// Another user may have put something in the record's place for us to write through or into:
// a link (refused at the open), another kind of file, or one of theirs. Ours but open to others
// is made ours alone again.
void CheckOwn(int fd, mode_t kind, const fs::path& path, TAccess access)
{
    struct stat status
    {
    };
    if (fstat(fd, &status) != 0)
        ThrowRecordError(path, access, ErrnoText(errno));
    if ((status.st_mode & S_IFMT) != kind)
        ThrowRecordError(
            path, access, kind == S_IFDIR ? "it is not a folder" : "it is not a regular file");
    if (status.st_uid != geteuid())
        ThrowRecordError(path, access, "it belongs to another user");
    if ((status.st_mode & 077) != 0 && fchmod(fd, kind == S_IFDIR ? 0700 : 0600) != 0)
        ThrowRecordError(path, access, ErrnoText(errno));
}

std::string OpenErrorText(int code)
{
    return code == ELOOP ? "it is a symbolic link" : ErrnoText(code);
}

// The record's folder, made when asked; an empty descriptor when it is not there.
TFd OpenFolder(const fs::path& folder, TAccess access)
{
    if (access == TAccess::Write) {
        std::error_code ignored;
        fs::create_directories(folder.parent_path(), ignored);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            ThrowRecordError(folder, access, ErrnoText(errno));
    }
    TFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (errno == ENOENT && access == TAccess::Read)
            return fd;
        // O_DIRECTORY says a link is no folder before O_NOFOLLOW can say it is a link.
        const int code = errno;
        struct stat status
        {
        };
        if (lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
            ThrowRecordError(folder, access, OpenErrorText(ELOOP));
        ThrowRecordError(folder, access, code == ENOTDIR ? "it is not a folder" : ErrnoText(code));
    }
    CheckOwn(fd.Get(), S_IFDIR, folder, access);
    return fd;
}

// One of the record's files in its folder; an empty descriptor when it is not there. Never
// waits: a FIFO in the file's place is refused, not opened for as long as it likes.
TFd OpenFile(int folder, const fs::path& file, int flags, TAccess access)
{
    TFd fd(
        openat(folder, file.filename().c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (fd.Get() < 0) {
        if (errno == ENOENT && !(flags & O_CREAT))
            return fd;
        ThrowRecordError(file, access, OpenErrorText(errno));
    }
    CheckOwn(fd.Get(), S_IFREG, file, access);
    return fd;
}

// A wait on the lock that ends: see TChangeRecord::LockWait.
void Lock(int fd, int operation, const fs::path& file, TAccess access)
{
    const auto giveUp = std::chrono::steady_clock::now() + TChangeRecord::LockWait;
    while (flock(fd, operation | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            ThrowRecordError(file, access, ErrnoText(errno));
        if (std::chrono::steady_clock::now() >= giveUp)
            ThrowRecordError(file, access, Busy);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The current file, locked. The window and the command line may write at once: one at a time,
// the roll too; a reader holds the writers off so that no roll moves lines under it. Another
// writer may have rolled the file away while this one waited: then the lock is on a kept file,
// or the name stands for nothing until the next writer makes the file again. Either way the
// record goes on in the file the name stands for.
TFd OpenCurrent(int folder, const fs::path& file, int flags, int operation, TAccess access)
{
    for (;;) {
        TFd fd = OpenFile(folder, file, flags | O_CREAT, access);
        Lock(fd.Get(), operation, file, access);
        struct stat held
        {
        };
        struct stat named
        {
        };
        if (fstat(fd.Get(), &held) != 0)
            ThrowRecordError(file, access, ErrnoText(errno));
        if (fstatat(folder, file.filename().c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0) {
            if (held.st_dev == named.st_dev && held.st_ino == named.st_ino)
                return fd;
        } else if (errno != ENOENT) {
            ThrowRecordError(file, access, ErrnoText(errno));
        }
    }
}

// The older files move up by one, the oldest goes; the current file becomes the first. All
// within the folder checked to be ours, which renames cannot leave.
void Roll(int folder, const fs::path& directory)
{
    const auto name = [&](int number) { return RolledFile(directory, number).filename(); };
    unlinkat(folder, name(TChangeRecord::KeptFiles).c_str(), 0);
    for (int number = TChangeRecord::KeptFiles - 1; number >= 1; --number)
        renameat(folder, name(number).c_str(), folder, name(number + 1).c_str());
    renameat(folder, TChangeRecord::FileName, folder, name(1).c_str());
}

std::string ReadWhole(int fd, const fs::path& file)
{
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0)
            return bytes;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ThrowRecordError(file, TAccess::Read, ErrnoText(errno));
        }
        bytes.append(buffer, std::size_t(got));
    }
}
#endif

} // namespace

std::string_view OutcomeName(TChangeOutcome outcome) noexcept
{
    switch (outcome) {
    case TChangeOutcome::Sent:
        return "sent";
    case TChangeOutcome::NotSent:
        return "not sent";
    case TChangeOutcome::Confirmed:
        return "confirmed";
    case TChangeOutcome::Contradicted:
        return "contradicted";
    }
    return {};
}

TChangeRecord::TChangeRecord(fs::path folder, std::string program, std::string version)
    : FFolder(std::move(folder))
    , FProgram(std::move(program))
    , FVersion(std::move(version))
{ }

fs::path TChangeRecord::DefaultFolder()
{
#ifdef _WIN32
    PWSTR path = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path)))
        return {};
    const fs::path folder = fs::path(path) / "Kivo";
    CoTaskMemFree(path);
    return folder;
#else
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/')
        return fs::path(state) / "Kivo";
    const char* home = std::getenv("HOME");
    if (!home || *home != '/')
        return {};
    return fs::path(home) / ".local" / "state" / "Kivo";
#endif
}

std::string TChangeRecord::ToLine(const TChangeEntry& entry)
{
    json object = json::object();
    object["time"] = entry.Time;
    PutText(object, "user", entry.User);
    object["program"] = entry.Program;
    object["version"] = entry.Version;
    PutText(object, "host", entry.Host);
    PutText(object, "stream", entry.Stream);
    object["available"] = entry.Available;
    object["outcome"] = std::string(OutcomeName(entry.Outcome));
    if (!entry.Reason.empty())
        PutText(object, "reason", entry.Reason);
    return object.dump() + "\n";
}

std::optional<TChangeEntry> TChangeRecord::FromLine(std::string_view line)
{
    const json object = json::parse(line, nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    TChangeEntry entry;
    const auto host = GetText(object, "host");
    const auto stream = GetText(object, "stream");
    const auto outcome = GetText(object, "outcome");
    const auto available = object.find("available");
    if (!GetPlainText(object, "time", entry.Time) || !IsRecordTime(entry.Time)
        || !GetPlainText(object, "program", entry.Program)
        || !GetPlainText(object, "version", entry.Version) || !host || !stream || !outcome
        || available == object.end() || !available->is_boolean())
        return std::nullopt;
    entry.Host = *host;
    entry.Stream = *stream;
    entry.Available = available->get<bool>();
    bool known = false;
    for (const TChangeOutcome candidate : Outcomes)
        if (OutcomeName(candidate) == *outcome) {
            entry.Outcome = candidate;
            known = true;
        }
    if (!known)
        return std::nullopt;
    entry.User = GetText(object, "user").value_or("");
    entry.Reason = GetText(object, "reason").value_or("");
    return entry;
}

void TChangeRecord::Append(const std::string& host, std::string_view stream, bool available,
    TChangeOutcome outcome, std::string_view reason)
{
    // Looked up at the first entry, not at the window's start: the user database may be a
    // directory service on the network.
    if (!FUser)
        FUser = CurrentUser();
    const std::string line = ToLine({ UtcNow(), *FUser, FProgram, FVersion, host,
        std::string(stream), available, outcome, std::string(reason) });
    if (FFolder.empty())
        throw EKivoError("The change record has no folder: the user's home is unknown.");
    const fs::path file = File();
#ifdef _WIN32
    MakeFolder(FFolder);
    const TRecordLock lock(FFolder, file, TAccess::Write);
    const auto open = [&] {
        const int fd = _wopen(
            file.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0)
            ThrowWriteError(file, ErrnoText(errno));
        return fd;
    };
    int fd = open();
    const long long size = _filelengthi64(fd);
    if (size > 0 && std::uintmax_t(size) + line.size() > RollBytes) {
        _close(fd);
        Roll(FFolder, file);
        fd = open();
    }
    const int written = _write(fd, line.data(), unsigned(line.size()));
    const int savedErrno = errno;
    const bool flushed = written == int(line.size()) && _commit(fd) == 0;
    _close(fd);
    if (!flushed)
        ThrowWriteError(file,
            written == int(line.size()) || written < 0 ? ErrnoText(savedErrno)
                                                       : "the disk took only part of the line");
#else
    const TFd folder = OpenFolder(FFolder, TAccess::Write);
    const auto open = [&] {
        return OpenCurrent(folder.Get(), file, O_WRONLY | O_APPEND, LOCK_EX, TAccess::Write);
    };
    TFd fd = open();
    struct stat status
    {
    };
    if (fstat(fd.Get(), &status) == 0 && status.st_size > 0
        && std::uintmax_t(status.st_size) + line.size() > RollBytes) {
        Roll(folder.Get(), FFolder);
        fd = open();
    }
    // One write, so a reader never sees half a line; a short one is an error.
    const ssize_t written = write(fd.Get(), line.data(), line.size());
    const int savedErrno = errno;
    const bool flushed = written == ssize_t(line.size()) && fsync(fd.Get()) == 0;
    const int flushErrno = errno;
    if (!flushed) {
        if (written >= 0 && written < ssize_t(line.size()))
            ThrowWriteError(file, "the disk took only part of the line");
        ThrowWriteError(file, ErrnoText(written < 0 ? savedErrno : flushErrno));
    }
#endif
}

std::vector<TChangeEntry> TChangeRecord::ReadAll() const
{
    if (FFolder.empty())
        return {};
    // The bytes of every file, oldest first, under the writers' lock (a roll between two files
    // would show some lines twice or not at all), which is let go before the slower parse.
    std::vector<std::string> contents;
    {
#ifdef _WIN32
        const TRecordLock lock(FFolder, File(), TAccess::Read);
        const auto read = [&](const fs::path& file) {
            std::ifstream in(file, std::ios::binary);
            contents.emplace_back(
                std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        };
        for (int number = KeptFiles; number >= 1; --number)
            read(RolledFile(FFolder, number));
        read(File());
#else
        const TFd folder = OpenFolder(FFolder, TAccess::Read);
        if (folder.Get() < 0)
            return {};
        const TFd current = OpenCurrent(folder.Get(), File(), O_RDONLY, LOCK_SH, TAccess::Read);
        for (int number = KeptFiles; number >= 1; --number) {
            const fs::path file = RolledFile(FFolder, number);
            const TFd kept = OpenFile(folder.Get(), file, O_RDONLY, TAccess::Read);
            if (kept.Get() >= 0)
                contents.push_back(ReadWhole(kept.Get(), file));
        }
        contents.push_back(ReadWhole(current.Get(), File()));
#endif
    }
    std::vector<TChangeEntry> entries;
    for (const std::string& bytes : contents) {
        std::string_view rest = bytes;
        while (!rest.empty()) {
            const std::size_t end = std::min(rest.find('\n'), rest.size());
            if (auto entry = FromLine(rest.substr(0, end)))
                entries.push_back(std::move(*entry));
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
    }
    return entries;
}

TChangeRecorder::TChangeRecorder(TChangeRecord* record, std::string host, TOnError onError)
    : FHost(std::move(host))
{
    if (!record)
        return;
    FAppend
        = [record, onError = std::move(onError)](const std::string& host, std::string_view stream,
              bool available, TChangeOutcome outcome, std::string_view reason) {
              try {
                  record->Append(host, stream, available, outcome, reason);
              } catch (const std::exception& error) {
                  if (onError)
                      onError(error.what());
              }
          };
}

void TChangeRecorder::Append(
    std::string_view stream, bool available, TChangeOutcome outcome, std::string_view reason)
{
    if (FAppend)
        FAppend(FHost, stream, available, outcome, reason);
}

void TChangeRecorder::Raised(std::string_view stream, bool available)
{
    FRaised.emplace(std::string(stream), available);
}

void TChangeRecorder::Status(const std::string& text, TStatusKind kind)
{
    switch (kind) {
    case TStatusKind::Toggled:
        if (FRaised) {
            Append(FRaised->first, FRaised->second, TChangeOutcome::Sent);
            FRaised.reset();
        }
        break;
    case TStatusKind::Failed:
        FLastFailure = text;
        break;
    case TStatusKind::Disconnected:
        // The conversation's end says why what was still to go never went.
        if (FLastFailure.empty())
            FLastFailure = text;
        if (FRaised) {
            Append(FRaised->first, FRaised->second, TChangeOutcome::NotSent, FLastFailure);
            FRaised.reset();
        }
        break;
    default:
        break;
    }
}

void TChangeRecorder::NotSent(std::string_view stream, bool available, std::string_view reason)
{
    Append(stream, available, TChangeOutcome::NotSent,
        reason.empty() ? std::string_view(FLastFailure) : reason);
}

void TChangeRecorder::Checked(std::string_view stream, bool available, bool confirmed)
{
    Append(stream, available, confirmed ? TChangeOutcome::Confirmed : TChangeOutcome::Contradicted);
}
