// SPDX-License-Identifier: MIT
#include "platform/SettingsIniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QStringList>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const char* const SettingsFileName = "KivoAdmin.conf";

// The settings are the user's own: folders we make are 0700, the file 0600 (XDG asks the
// same of the config folder itself).
constexpr mode_t PrivateFolderMode = 0700;
constexpr mode_t PrivateFileMode = 0600;
// How long a write waits for another writer of the file; writes take milliseconds.
constexpr int LockWaitMs = 5000;

// 0 when the folder is there, else the system's error number for why not.
int MakePrivateFolders(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    for (qsizetype slash = native.indexOf('/', 1);; slash = native.indexOf('/', slash + 1)) {
        const QByteArray prefix = slash < 0 ? native : native.left(slash);
        if (::mkdir(prefix.constData(), PrivateFolderMode) != 0 && errno != EEXIST)
            return errno;
        if (slash < 0)
            break;
    }
    struct stat info = {};
    if (::stat(native.constData(), &info) != 0)
        return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

std::string Reason(int error)
{
    return std::strerror(error);
}

// Why a new file could not be written in full: QSettings tells only that its save failed, and
// not even that when a write came up short. size is what reached the disk.
std::string WriteFailureReason(const QString& folder, off_t size)
{
    const QByteArray native = QFile::encodeName(folder);
    if (::access(native.constData(), W_OK) != 0)
        return Reason(errno);
    struct statvfs space = {};
    if (::statvfs(native.constData(), &space) == 0 && space.f_bavail == 0)
        return Reason(ENOSPC);
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && static_cast<rlim_t>(size) >= limit.rlim_cur)
        return Reason(EFBIG);
    return "the file could not be written in full";
}

// Writes all of bytes to fd; 0, or the system's error number.
int WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : EIO;
        done += written;
    }
    return 0;
}

// A new copy of the settings file that is not the file yet: QSettings edits it, and only once it
// is known to be whole on disk does it replace the file, by a rename, so the file is always
// either the old one or the new one. The copy's path is new for every write, so the edits
// QSettings keeps in its process-wide cache after a failed save belong to a path that is never
// read or written again: no later use in this process can bring a failed value to disk.
class TDraft final
{
public:
    explicit TDraft(const QString& file)
        : FTemplate(QFile::encodeName(file) + ".XXXXXX")
    { }
    ~TDraft() { Discard(); }
    TDraft(const TDraft&) = delete;
    TDraft& operator=(const TDraft&) = delete;

    // A 0600 copy of bytes beside the file; 0, or the system's error number.
    int Create(const QByteArray& bytes)
    {
        const int fd = ::mkstemp(FTemplate.data());
        if (fd < 0)
            return errno;
        FCreated = true;
        int error = ::fchmod(fd, PrivateFileMode) != 0 ? errno : WriteAll(fd, bytes);
        if (::close(fd) != 0 && !error)
            error = errno;
        return error;
    }

    QString Path() const { return QFile::decodeName(FTemplate); }

    // Makes the draft's bytes durable and gives it a modification time past the old file's, so
    // that QSettings' cache of the file, which judges by size and time, sees the change. settled
    // is the draft as it is then, which the rename does not change.
    int Settle(const QString& file, struct stat& settled)
    {
        const int fd = ::open(FTemplate.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return errno;
        int error = 0;
        struct stat old = {};
        struct stat draft = {};
        if (::stat(QFile::encodeName(file).constData(), &old) == 0 && ::fstat(fd, &draft) == 0) {
            const auto millis = [](const timespec& t) {
                return std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
            };
            if (millis(draft.st_mtim) <= millis(old.st_mtim)) {
                const std::int64_t next = millis(old.st_mtim) + 1;
                const timespec times[2]
                    = { { 0, UTIME_OMIT }, { time_t(next / 1000), long(next % 1000) * 1000000 } };
                if (::futimens(fd, times) != 0)
                    error = errno;
            }
        }
        if (!error && ::fsync(fd) != 0)
            error = errno;
        if (!error && ::fstat(fd, &settled) != 0)
            error = errno;
        ::close(fd);
        return error;
    }

    int ReplaceFile(const QString& file, const QString& folder)
    {
        if (::rename(FTemplate.constData(), QFile::encodeName(file).constData()) != 0)
            return errno;
        FCreated = false;
        // The rename itself is durable once the folder is.
        const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return 0;
    }

    void Discard()
    {
        if (FCreated)
            ::unlink(FTemplate.constData());
        FCreated = false;
    }

private:
    QByteArray FTemplate;
    bool FCreated = false;
};

// An empty file, or one whose last byte is a line feed.
bool EndsWholeLine(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info = {};
    char last = '\n';
    const bool whole = ::fstat(fd, &info) == 0
        && (info.st_size == 0 || (::pread(fd, &last, 1, info.st_size - 1) == 1 && last == '\n'));
    ::close(fd);
    return whole;
}

// Reads the whole file; a missing one reads as empty. 0, or the system's error number.
int ReadFileBytes(const QString& path, QByteArray& bytes)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : errno;
    int error = 0;
    struct stat info = {};
    if (::fstat(fd, &info) != 0)
        error = errno;
    else if (S_ISDIR(info.st_mode))
        error = EISDIR;
    char buffer[4096];
    while (!error) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = errno;
        if (got <= 0)
            break;
        bytes.append(buffer, got);
    }
    ::close(fd);
    return error;
}

QString KeyOf(const std::string& section, const std::string& name)
{
    return QString::fromStdString(section) + u'/' + QString::fromStdString(name);
}

bool SurvivesAsQString(const std::string& text)
{
    return QString::fromStdString(text).toStdString() == text;
}

} // namespace

TSettingsIniFile::TSettingsIniFile(const std::string& applicationKey)
    : FFolder(ConfigHome() + u'/' + FolderForApplicationKey(applicationKey))
    , FFile(FFolder + u'/' + QLatin1String(SettingsFileName))
{ }

QString TSettingsIniFile::FolderForApplicationKey(const std::string& applicationKey)
{
    QStringList parts = QString::fromStdString(applicationKey).split(u'\\', Qt::SkipEmptyParts);
    if (!parts.isEmpty()
        && parts.front().compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0)
        parts.removeFirst();
    for (const QString& part : parts) {
        if (part == QLatin1String(".") || part == QLatin1String("..") || part.contains(u'/'))
            parts.clear();
    }
    if (parts.isEmpty())
        throw std::invalid_argument("Not an application key: " + applicationKey);
    return parts.join(u'/');
}

QString TSettingsIniFile::ConfigHome()
{
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!configHome.isEmpty() && QDir::isAbsolutePath(configHome))
        return QDir::cleanPath(configHome);
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.config"));
}

void TSettingsIniFile::OpenApplicationKey()
{
    MakePrivateFolders(FFolder);
}

void TSettingsIniFile::CreateSection(const std::string& section)
{
    if (const int error = MakePrivateFolders(FFolder)) {
        throw ESettingsError(
            CreateKeyFailedText(section) + ": " + FFolder.toStdString() + ": " + Reason(error));
    }
}

std::optional<TSettingsValue> TSettingsIniFile::ReadValue(
    const std::string& section, const std::string& name)
{
    if (!QFileInfo::exists(FFile))
        return std::nullopt;
    // A file that cannot be opened reads like a missing section, as a registry key without
    // access does; a damaged file gives whatever QSettings could make of it.
    const QSettings settings(FFile, QSettings::IniFormat);
    const QString key = KeyOf(section, name);
    if (!settings.contains(key))
        return std::nullopt;
    const QVariant value = settings.value(key);
    switch (value.typeId()) {
    case QMetaType::QString:
        return TSettingsValue { TSettingsValue::TKind::Text, value.toString().toStdString() };
    case QMetaType::QByteArray:
        return TSettingsValue { TSettingsValue::TKind::Protected,
            value.toByteArray().toStdString() };
    default:
        // A list ("a, b"), "@Rect(...)", "@Variant(...)" and the like, typed by hand.
        throw ESettingsError(InvalidDataTypeText(name) + ErrorPlace());
    }
}

void TSettingsIniFile::WriteValue(
    const std::string& section, const std::string& name, const TSettingsValue& value)
{
    WriteValues(section, { { name, value } });
}

void TSettingsIniFile::RemoveValue(const std::string& section, const std::string& name)
{
    WriteValues(section, { { name, std::nullopt } });
}

void TSettingsIniFile::WriteValues(const std::string& section, const TNamedValues& values)
{
    if (values.empty())
        return;
    QList<std::pair<QString, QVariant>> variants;
    for (const auto& [name, value] : values) {
        if (!value) {
            variants.append({ KeyOf(section, name), QVariant() });
        } else if (value->Kind == TSettingsValue::TKind::Text) {
            // QSettings keeps text as Unicode: bytes that are not UTF-8 would come back changed.
            if (!SurvivesAsQString(value->Data))
                throw ESettingsError(
                    SetDataFailedText(name) + ErrorPlace() + ": the text is not UTF-8");
            variants.append({ KeyOf(section, name), QString::fromStdString(value->Data) });
        } else {
            variants.append({ KeyOf(section, name), QByteArray::fromStdString(value->Data) });
        }
    }
    // A failed write names the first value.
    const auto fail = [&](const std::string& reason) {
        return ESettingsError(
            SetDataFailedText(values.front().first) + ErrorPlace() + ": " + reason);
    };

    // One writer at a time, this process's threads and other programs alike, so that no write
    // of another section is lost between reading the file and replacing it.
    QLockFile lock(FFile + QStringLiteral(".lock"));
    if (!lock.tryLock(LockWaitMs)) {
        throw fail(lock.error() == QLockFile::LockFailedError
                ? std::string("the file is being written by another program")
                : WriteFailureReason(FFolder, 0));
    }
    // Under the lock, so no other writer comes between this look and the replacement.
    struct stat found = {};
    const bool runGoesOn = FWritten && ::stat(QFile::encodeName(FFile).constData(), &found) == 0
        && StampOf(found) == *FWritten;
    // A write that fails part way leaves nothing this object can vouch for.
    FWritten.reset();
    QByteArray oldBytes;
    if (const int error = ReadFileBytes(FFile, oldBytes))
        throw fail(Reason(error));
    TDraft draft(FFile);
    if (const int error = draft.Create(oldBytes))
        throw fail(Reason(error));

    QStringList intended;
    bool saved = false;
    {
        QSettings settings(draft.Path(), QSettings::IniFormat);
        for (const auto& [key, variant] : variants) {
            if (variant.isValid())
                settings.setValue(key, variant);
            else
                settings.remove(key);
        }
        settings.sync();
        intended = settings.allKeys();
        // A damaged file keeps its read error in status(), which then cannot tell about the
        // save; what is on disk tells below either way.
        saved = settings.status() != QSettings::AccessError;
    }
    // Qt's writer may leave a short file behind and still call the save good: the draft counts
    // only when a fresh reader finds every key in it, and its last line whole. Each line that
    // QSettings writes ends in a line feed and holds no other (a value's own are escaped), so a
    // file cut anywhere misses a key or its last line feed. The reader gets a path of its own,
    // which QSettings has no cached contents for. (Values are not compared: a few rare texts do
    // not come back from QSettings exactly as they went in, cut or not.)
    const QByteArray check = QFile::encodeName(draft.Path()) + ".check";
    if (saved && ::link(QFile::encodeName(draft.Path()).constData(), check.constData()) == 0) {
        saved = QSettings(QFile::decodeName(check), QSettings::IniFormat).allKeys() == intended
            && EndsWholeLine(check);
        ::unlink(check.constData());
    } else {
        saved = false;
    }
    if (!saved) {
        struct stat written = {};
        ::stat(QFile::encodeName(draft.Path()).constData(), &written);
        throw fail(WriteFailureReason(FFolder, written.st_size));
    }
    struct stat settled = {};
    if (const int error = draft.Settle(FFile, settled))
        throw fail(Reason(error));
    if (const int error = draft.ReplaceFile(FFile, FFolder))
        throw fail(Reason(error));
    // Taken from the draft, not from the path: another writer may have replaced the file again
    // by now, and its version must not pass for this one.
    FWritten = StampOf(settled);
    if (!runGoesOn)
        ++FRun;
}

TSettingsIniFile::TFileStamp TSettingsIniFile::StampOf(const struct stat& info)
{
    return { info.st_dev, info.st_ino, info.st_size,
        std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec };
}

std::uint64_t TSettingsIniFile::OwnWriteRun() const
{
    struct stat info = {};
    const bool unchanged = FWritten && ::stat(QFile::encodeName(FFile).constData(), &info) == 0
        && StampOf(info) == *FWritten;
    return unchanged ? FRun : 0;
}

std::string TSettingsIniFile::Location() const
{
    return FFile.toStdString();
}

std::string TSettingsIniFile::ErrorPlace() const
{
    return ": " + FFile.toStdString();
}
