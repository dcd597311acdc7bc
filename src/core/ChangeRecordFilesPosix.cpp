// SPDX-License-Identifier: MIT
// The change record's files on POSIX systems: a folder and files checked to be the user's own and
// opened without following links, an flock shared with other writers.
#include "core/ChangeRecord.h"
#include "core/ChangeRecordFiles.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace ChangeRecordFiles {

namespace {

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

} // namespace

std::string CurrentUser()
{
    struct passwd entry
    {
    };
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->pw_name;
    if (const char* user = std::getenv("USER"))
        return user;
    return {};
}

fs::path DefaultFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/')
        return fs::path(state) / "Kivo";
    const char* home = std::getenv("HOME");
    if (!home || *home != '/')
        return {};
    return fs::path(home) / ".local" / "state" / "Kivo";
}

void Append(const fs::path& directory, std::string_view line)
{
    const fs::path file = directory / TChangeRecord::FileName;
    const TFd folder = OpenFolder(directory, TAccess::Write);
    const auto open = [&] {
        return OpenCurrent(folder.Get(), file, O_WRONLY | O_APPEND, LOCK_EX, TAccess::Write);
    };
    TFd fd = open();
    struct stat status
    {
    };
    if (fstat(fd.Get(), &status) == 0 && status.st_size > 0
        && std::uintmax_t(status.st_size) + line.size() > TChangeRecord::RollBytes) {
        Roll(folder.Get(), directory);
        fd = open();
    }
    // One write, so a reader never sees half a line; a short one is an error.
    const ssize_t written = write(fd.Get(), line.data(), line.size());
    const int savedErrno = errno;
    const bool flushed = written == ssize_t(line.size()) && fsync(fd.Get()) == 0;
    const int flushErrno = errno;
    if (!flushed) {
        if (written >= 0 && written < ssize_t(line.size()))
            ThrowRecordError(file, TAccess::Write, "the disk took only part of the line");
        ThrowRecordError(file, TAccess::Write, ErrnoText(written < 0 ? savedErrno : flushErrno));
    }
}

std::vector<std::string> ReadFiles(const fs::path& directory)
{
    std::vector<std::string> contents;
    const fs::path current = directory / TChangeRecord::FileName;
    const TFd folder = OpenFolder(directory, TAccess::Read);
    if (folder.Get() < 0)
        return {};
    const TFd held = OpenCurrent(folder.Get(), current, O_RDONLY, LOCK_SH, TAccess::Read);
    for (int number = TChangeRecord::KeptFiles; number >= 1; --number) {
        const fs::path file = RolledFile(directory, number);
        const TFd kept = OpenFile(folder.Get(), file, O_RDONLY, TAccess::Read);
        if (kept.Get() >= 0)
            contents.push_back(ReadWhole(kept.Get(), file));
    }
    contents.push_back(ReadWhole(held.Get(), current));
    return contents;
}

} // namespace ChangeRecordFiles
