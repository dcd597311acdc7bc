#include "platform/SettingsIniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const char* const SettingsFileName = "KivoAdmin.conf";

// The settings are the user's own: folders we make are 0700, the file 0600 (XDG asks the
// same of the config folder itself).
constexpr mode_t PrivateFolderMode = 0700;
constexpr mode_t PrivateFileMode = 0600;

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

// QSettings tells only that a save failed: the folder's state says why, where it can.
std::string SaveFailureReason(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    if (::access(native.constData(), W_OK) != 0)
        return Reason(errno);
    struct statvfs space = {};
    if (::statvfs(native.constData(), &space) == 0 && space.f_bavail == 0)
        return Reason(ENOSPC);
    return "the file could not be written";
}

// QSettings would create a missing file readable by everyone, and QSaveFile hands an existing
// file's mode on to its replacement, so the file is made (or narrowed to) 0600 before saving.
// created tells whether the file was made here. 0 when it is ready, else the system's error
// number for why not.
int MakePrivateFile(const QString& path, bool& created)
{
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, PrivateFileMode);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST)
        fd = ::open(native.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, PrivateFileMode);
    if (fd < 0)
        return errno;
    int error = 0;
    struct stat info = {};
    if (::fstat(fd, &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        error = EISDIR;
    else if ((info.st_mode & 07777) != PrivateFileMode && ::fchmod(fd, PrivateFileMode) != 0)
        error = errno;
    ::close(fd);
    return error;
}

struct TFileIdentity
{
    dev_t Device = 0;
    ino_t Inode = 0;

    bool operator==(const TFileIdentity&) const = default;
};

TFileIdentity IdentityOf(const QString& path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return { info.st_dev, info.st_ino };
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

void TSettingsIniFile::WriteValues(const std::string& section, const TNamedValues& values)
{
    if (values.empty())
        return;
    QList<std::pair<QString, QVariant>> variants;
    for (const auto& [name, value] : values) {
        if (value.Kind == TSettingsValue::TKind::Text) {
            // QSettings keeps text as Unicode: bytes that are not UTF-8 would come back changed.
            if (!SurvivesAsQString(value.Data))
                throw ESettingsError(
                    SetDataFailedText(name) + ErrorPlace() + ": the text is not UTF-8");
            variants.append({ KeyOf(section, name), QString::fromStdString(value.Data) });
        } else {
            variants.append({ KeyOf(section, name), QByteArray::fromStdString(value.Data) });
        }
    }

    bool created = false;
    const int notPrivate = MakePrivateFile(FFile, created);
    // A failed write leaves no empty file of its own making behind. It names the first value.
    const auto fail = [&](const std::string& reason) {
        if (created)
            ::unlink(QFile::encodeName(FFile).constData());
        return ESettingsError(
            SetDataFailedText(values.front().first) + ErrorPlace() + ": " + reason);
    };
    if (notPrivate)
        throw fail(Reason(notPrivate));
    const TFileIdentity before = IdentityOf(FFile);

    QSettings settings(FFile, QSettings::IniFormat);
    settings.setAtomicSyncRequired(true);
    // Parse every group now, so that any damage in the file shows in status() before saving.
    (void)settings.allKeys();
    const QSettings::Status readStatus = settings.status();
    // Saving a file that could not be read would drop whatever else it holds.
    if (readStatus == QSettings::AccessError)
        throw fail("the file could not be read");

    for (const auto& [key, variant] : variants)
        settings.setValue(key, variant);
    settings.sync();

    // status() keeps the first error met, so after a damaged file was read leniently it cannot
    // tell whether the save worked. QSaveFile replaces the file by renaming a new one over it,
    // so a new file identity proves the save went through.
    const bool saved = readStatus == QSettings::NoError
        ? settings.status() == QSettings::NoError
        : settings.status() == readStatus && IdentityOf(FFile) != before;
    if (!saved)
        throw fail(SaveFailureReason(FFolder));
}

std::string TSettingsIniFile::Location() const
{
    return FFile.toStdString();
}

std::string TSettingsIniFile::ErrorPlace() const
{
    return ": " + FFile.toStdString();
}
