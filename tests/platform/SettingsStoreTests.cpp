// SPDX-License-Identifier: MIT
// The settings store against a real INI file and the private Secret Service of
// scripts/test-session. Every test works in its own XDG config folder.
#include "SecretItems.h"
#include "core/SettingNames.h"
#include "core/SettingsStore.h"
#include "platform/SecretStore.h"
#include "platform/SettingsIniFile.h"
#include "platform/UserSettings.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const std::string ApplicationKey = "Software\\Kivo\\";
const std::string Section = "Settings";

struct TProbeResult
{
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

// Runs the probe as a later start of the program would run: a new process, same environment
// unless changed. The shell wrapper lets a test limit the file size the probe may write.
TProbeResult RunProbe(const QStringList& arguments,
    const std::vector<std::pair<QString, QString>>& environment = {},
    const QString& shellPrefix = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : environment)
        env.insert(name, value);
    process.setProcessEnvironment(env);
    if (shellPrefix.isEmpty()) {
        process.start(QStringLiteral(KIVO_SETTINGS_PROBE), arguments);
    } else {
        QStringList shellArguments { QStringLiteral("-c"),
            shellPrefix + QStringLiteral("; exec \"$0\" \"$@\""),
            QStringLiteral(KIVO_SETTINGS_PROBE) };
        process.start(QStringLiteral("/bin/sh"), shellArguments + arguments);
    }
    TProbeResult result;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        result.Err = "probe did not finish";
        return result;
    }
    result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.Out = process.readAllStandardOutput().toStdString();
    result.Err = process.readAllStandardError().trimmed().toStdString();
    return result;
}

std::string FileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

void WriteFileBytes(const QString& path, const std::string& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

// Every file below the folder, leftovers included, as one string of bytes.
std::string FolderBytes(const QString& folder)
{
    std::string bytes;
    QDirIterator it(
        folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        bytes += FileBytes(it.next());
    return bytes;
}

QStringList FolderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

int ModeOf(const QString& path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// The file's identity and modification time: the same after a write that was left out.
std::pair<ino_t, std::int64_t> VersionOf(const QString& path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return { 0, -1 };
    return { info.st_ino, std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec };
}

std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ESettingsError& error) {
        return error.what();
    }
    return "(no error)";
}

// Puts back an environment variable as it was, unset included.
void RestoreVariable(const char* name, const std::optional<QByteArray>& saved)
{
    if (saved)
        qputenv(name, *saved);
    else
        qunsetenv(name);
}

std::optional<QByteArray> SavedVariable(const char* name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

class TSettingsStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The store reads and writes the user's keyring: only ever the throw-away one.
        ASSERT_TRUE(qEnvironmentVariableIsSet("KIVO_TEST_SESSION_INNER"))
            << "run the settings tests inside scripts/test-session";
        ASSERT_TRUE(FRoot.isValid());
        FSavedConfigHome = SavedVariable("XDG_CONFIG_HOME");
        UseConfigHome(FRoot.filePath(QStringLiteral("config")));
    }

    void TearDown() override { RestoreVariable("XDG_CONFIG_HOME", FSavedConfigHome); }

    // The config folder does not exist yet, as on a new account.
    void UseConfigHome(const QString& configHome)
    {
        FConfigHome = configHome;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome));
    }

    QString Folder() const { return FConfigHome + QStringLiteral("/Kivo"); }
    QString File() const { return Folder() + QStringLiteral("/KivoAdmin.conf"); }

    QTemporaryDir FRoot;
    QString FConfigHome;
    std::optional<QByteArray> FSavedConfigHome;
};

TEST_F(TSettingsStoreTest, FirstStartCreatesTheApplicationFolderAndReadsNothing)
{
    const auto storeOpened = OpenUserSettings(ApplicationKey);
    TSettingsStore& store = *storeOpened;

    EXPECT_TRUE(QFileInfo(Folder()).isDir());
    EXPECT_EQ(ModeOf(Folder()), 0700);
    EXPECT_EQ(ModeOf(FConfigHome), 0700);
    EXPECT_EQ(store.ReadString(Section, "Host", ""), "");
    EXPECT_EQ(store.ReadString(Section, "Host", "fallback"), "fallback");
    EXPECT_EQ(store.ReadProtectedString(Section, "AdminPassword", ""), "");
    EXPECT_TRUE(FolderEntries(Folder()).isEmpty()) << "reading must not create the file";
}

TEST_F(TSettingsStoreTest, ValuesReadBackInANewStoreAndInANewProcess)
{
    struct TCase
    {
        std::string Host;
        std::string Password;
    };
    const std::vector<TCase> cases {
        { "10.0.0.5", "s3cret" },
        { "", "" },
        { "  spaces, commas; equals= \"quotes\" back\\slash\ttab ",
            "p\xC3\xA4ss ;=,\"\\ w\xC3\xB6rd\n" },
        { "@ByteArray(SecretService)", "@Variant(x)" },
        { "%USERPROFILE%\\host", std::string(4000, 'x') },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE("host \"" + c.Host + "\"");
        {
            const auto storeOpened = OpenUserSettings(ApplicationKey);
            TSettingsStore& store = *storeOpened;
            store.WriteString(Section, "Host", c.Host);
            store.WriteProtectedString(Section, "AdminPassword", c.Password);
        }
        const auto storeOpened = OpenUserSettings(ApplicationKey);
        TSettingsStore& store = *storeOpened;
        EXPECT_EQ(store.ReadString(Section, "Host", "default"), c.Host);
        EXPECT_EQ(store.ReadProtectedString(Section, "AdminPassword", "default"), c.Password);

        const TProbeResult host = RunProbe({ "read", "Settings", "Host" });
        EXPECT_EQ(host.ExitCode, 0) << host.Err;
        EXPECT_EQ(host.Out, c.Host);
        const TProbeResult password = RunProbe({ "read-protected", "Settings", "AdminPassword" });
        EXPECT_EQ(password.ExitCode, 0) << password.Err;
        EXPECT_EQ(password.Out, c.Password);
    }
}

TEST_F(TSettingsStoreTest, TwoSettingsFilesKeepTheirOwnPasswords)
{
    const QString first = FRoot.filePath(QStringLiteral("first"));
    const QString second = FRoot.filePath(QStringLiteral("second"));
    UseConfigHome(first);
    OpenUserSettings(ApplicationKey)->WriteProtectedString(Section, "AdminPassword", "one");
    UseConfigHome(second);
    OpenUserSettings(ApplicationKey)->WriteProtectedString(Section, "AdminPassword", "two");

    UseConfigHome(first);
    EXPECT_EQ(
        OpenUserSettings(ApplicationKey)->ReadProtectedString(Section, "AdminPassword", ""), "one");
    UseConfigHome(second);
    EXPECT_EQ(
        OpenUserSettings(ApplicationKey)->ReadProtectedString(Section, "AdminPassword", ""), "two");
}

TEST_F(TSettingsStoreTest, PasswordNeverReachesTheConfigFolder)
{
    const auto storeOpened = OpenUserSettings(ApplicationKey);
    TSettingsStore& store = *storeOpened;
    store.WriteString(Section, "Host", "10.0.0.5");
    store.WriteProtectedString(Section, "AdminPassword", "hunter2");
    const std::string reference = FolderBytes(Folder());
    ASSERT_EQ(reference, "[Settings]\nAdminPassword=@ByteArray(SecretService)\nHost=10.0.0.5\n");

    // The folder's bytes must not depend on the password at all, not even for passwords that
    // look like the marker or like QSettings' own escapes.
    const std::vector<std::string> passwords { "correct horse battery staple",
        "p\xC3\xA4ssw\xC3\xB6rd", "SecretService", "@ByteArray(SecretService)",
        "@@ByteArray(SecretService)", "AdminPassword=@ByteArray(SecretService)", "" };
    for (const std::string& password : passwords) {
        SCOPED_TRACE("password \"" + password + "\"");
        store.WriteProtectedString(Section, "AdminPassword", password);
        EXPECT_EQ(FolderBytes(Folder()), reference);
        EXPECT_EQ(
            OpenUserSettings(ApplicationKey)->ReadProtectedString(Section, "AdminPassword", "x"),
            password);
        EXPECT_EQ(LookupStoredSecret(File().toStdString(), Section, "AdminPassword"), password);
    }
    EXPECT_EQ(CountStoredSecrets(File().toStdString()), 1) << "one item, replaced at each write";
}

TEST_F(TSettingsStoreTest, PlainPasswordIsTakenAsItStandsAndProtectedAtTheNextWrite)
{
    struct TCase
    {
        std::string Line;
        std::string Password;
    };
    const std::vector<TCase> cases {
        { "AdminPassword=old plain", "old plain" },
        { "AdminPassword=\"quoted, with comma\"", "quoted, with comma" },
        // What QSettings writes for a plain string that looks like the marker.
        { "AdminPassword=@@ByteArray(SecretService)", "@ByteArray(SecretService)" },
        { "AdminPassword=", "" },
    };
    int index = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Line);
        UseConfigHome(FRoot.filePath(QStringLiteral("case%1").arg(++index)));
        WriteFileBytes(File(), "[Settings]\nHost=h\n" + c.Line + "\n");

        const auto storeOpened = OpenUserSettings(ApplicationKey);

        TSettingsStore& store = *storeOpened;
        EXPECT_EQ(store.ReadProtectedString(Section, "AdminPassword", "default"), c.Password);
        EXPECT_EQ(CountStoredSecrets(File().toStdString()), 0);

        store.WriteProtectedString(Section, "AdminPassword", c.Password);
        EXPECT_EQ(
            FileBytes(File()), "[Settings]\nAdminPassword=@ByteArray(SecretService)\nHost=h\n");
        EXPECT_EQ(
            OpenUserSettings(ApplicationKey)->ReadProtectedString(Section, "AdminPassword", "x"),
            c.Password);
    }
}

TEST_F(TSettingsStoreTest, ProtectedValueThatCannotBeHadGivesAClearError)
{
    const std::string get = "Failed to get data for 'AdminPassword': ";
    struct TCase
    {
        std::string Line;
        std::string Error;
    };
    const std::vector<TCase> cases {
        // The marker, but no keyring item for this file (keyring reset, file copied).
        { "AdminPassword=@ByteArray(SecretService)",
            get
                + "the Secret Service (desktop keyring) holds no password for it, or keeps it "
                  "locked" },
        // A protected form of another kind, e.g. from a newer program.
        { "AdminPassword=@ByteArray(\\x1\\x2\\x3)",
            get + "the password is kept in a form this program cannot read" },
    };
    int index = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Line);
        UseConfigHome(FRoot.filePath(QStringLiteral("case%1").arg(++index)));
        WriteFileBytes(File(), "[Settings]\nHost=h\n" + c.Line + "\n");
        const auto storeOpened = OpenUserSettings(ApplicationKey);
        TSettingsStore& store = *storeOpened;
        EXPECT_EQ(
            ErrorOf([&] { store.ReadProtectedString(Section, "AdminPassword", ""); }), c.Error);
        EXPECT_EQ(ErrorOf([&] { store.ReadString(Section, "AdminPassword", ""); }),
            "Invalid data type for 'AdminPassword': " + File().toStdString());
        EXPECT_EQ(store.ReadString(Section, "Host", ""), "h");
        // The next write puts things right.
        store.WriteProtectedString(Section, "AdminPassword", "fresh");
        EXPECT_EQ(store.ReadProtectedString(Section, "AdminPassword", ""), "fresh");
    }
}

TEST_F(TSettingsStoreTest, WithoutSecretServiceNothingIsKeptInTheClear)
{
    const std::vector<std::pair<QString, QString>> noBus {
        { QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
            QStringLiteral("unix:path=") + FRoot.filePath(QStringLiteral("no-bus")) },
    };

    // Nothing stored: both values read as empty text without asking for the Secret Service.
    TProbeResult result = RunProbe({ "read-protected", "Settings", "AdminPassword" }, noBus);
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Out, "");

    result = RunProbe({ "write-protected", "Settings", "AdminPassword", "topsecret" }, noBus);
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_TRUE(
        StartsWith(result.Err, "Failed to set data for 'AdminPassword': there is no session bus: "))
        << result.Err;
    EXPECT_EQ(FolderBytes(Folder()).find("topsecret"), std::string::npos);
    EXPECT_EQ(
        OpenUserSettings(ApplicationKey)->ReadProtectedString(Section, "AdminPassword", "none"),
        "none");

    // A stored password cannot be had without the service: a clear error, the host still reads.
    {
        const auto storeOpened = OpenUserSettings(ApplicationKey);
        TSettingsStore& store = *storeOpened;
        store.WriteString(Section, "Host", "10.0.0.5");
        store.WriteProtectedString(Section, "AdminPassword", "topsecret");
    }
    result = RunProbe({ "read-protected", "Settings", "AdminPassword" }, noBus);
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Out, "");
    EXPECT_TRUE(
        StartsWith(result.Err, "Failed to get data for 'AdminPassword': there is no session bus: "))
        << result.Err;
    result = RunProbe({ "read", "Settings", "Host" }, noBus);
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Out, "10.0.0.5");

    // A failed write leaves the protected value as it was.
    result = RunProbe({ "write-protected", "Settings", "AdminPassword", "other" }, noBus);
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(OpenUserSettings(ApplicationKey)->ReadProtectedString(Section, "AdminPassword", ""),
        "topsecret");
    EXPECT_EQ(FolderBytes(Folder()).find("other"), std::string::npos);
}

TEST_F(TSettingsStoreTest, LockedKeyringRefusesClearly)
{
    // Locking the keyring would disturb tests running beside this one, so this runs in a
    // session of its own. Without a display the unlock prompt fails at once.
    const QString script = QStringLiteral(R"(
        probe=$0
        "$probe" write-protected Settings AdminPassword before || exit 10
        gdbus call --session --dest org.freedesktop.secrets \
            --object-path /org/freedesktop/secrets \
            --method org.freedesktop.Secret.Service.Lock \
            "['/org/freedesktop/secrets/collection/login']" >/dev/null || exit 11
        "$probe" read-protected Settings AdminPassword 2>&1; echo " read:$?"
        "$probe" write-protected Settings AdminPassword after 2>&1; echo "write:$?"
        cat "$XDG_CONFIG_HOME/Kivo/KivoAdmin.conf"
    )");
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "KIVO_TEST_SESSION_INNER", "DISPLAY", "WAYLAND_DISPLAY" })
        env.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KIVO_TEST_SESSION),
        { QStringLiteral("/bin/sh"), QStringLiteral("-c"), script,
            QStringLiteral(KIVO_SETTINGS_PROBE) });
    ASSERT_TRUE(process.waitForFinished(90000)) << "the locked keyring made the store hang";
    const std::string out = process.readAllStandardOutput().toStdString();
    ASSERT_EQ(process.exitCode(), 0) << out << process.readAllStandardError().toStdString();

    EXPECT_NE(out.find("Failed to get data for 'AdminPassword': the Secret Service (desktop "
                       "keyring) holds no password for it, or keeps it locked\n read:1\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("Failed to set data for 'AdminPassword': the password could not be "
                       "stored in the Secret Service (desktop keyring): "),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("write:1\n[Settings]\nAdminPassword=@ByteArray(SecretService)\n"),
        std::string::npos)
        << out;
    EXPECT_EQ(out.find("after"), std::string::npos) << out;
}

TEST_F(TSettingsStoreTest, ConfigFolderThatCannotBeMadeFailsToCreateTheKey)
{
    // Below a regular file no folder can be made, not even by root.
    const QString blocker = FRoot.filePath(QStringLiteral("blocker"));
    WriteFileBytes(blocker, "not a folder");
    UseConfigHome(blocker + QStringLiteral("/config"));

    const auto storeOpened = OpenUserSettings(ApplicationKey);

    TSettingsStore& store = *storeOpened;
    EXPECT_EQ(store.ReadString(Section, "Host", ""), "");
    EXPECT_EQ(store.ReadProtectedString(Section, "AdminPassword", ""), "");
    // The folder that could not be made, and the system's reason.
    const std::string createKey = "Failed to create key Settings: " + blocker.toStdString()
        + "/config/Kivo: Not a directory";
    EXPECT_EQ(ErrorOf([&] { store.WriteString(Section, "Host", "10.0.0.5"); }), createKey);
    EXPECT_EQ(
        ErrorOf([&] { store.WriteProtectedString(Section, "AdminPassword", "pw"); }), createKey);
    EXPECT_EQ(CountStoredSecrets(File().toStdString()), 0)
        << "no secret may be stored for settings that could not be written";
}

TEST_F(TSettingsStoreTest, FileThatCannotBeSavedFailsToSetData)
{
    // A folder where the file belongs.
    QDir().mkpath(File());
    {
        const auto storeOpened = OpenUserSettings(ApplicationKey);
        TSettingsStore& store = *storeOpened;
        EXPECT_EQ(store.ReadString(Section, "Host", "default"), "default");
        const std::string place = ": " + File().toStdString() + ": Is a directory";
        EXPECT_EQ(ErrorOf([&] { store.WriteString(Section, "Host", "10.0.0.5"); }),
            "Failed to set data for 'Host'" + place);
        EXPECT_EQ(ErrorOf([&] { store.WriteProtectedString(Section, "AdminPassword", "pw"); }),
            "Failed to set data for 'AdminPassword'" + place);
    }
    QDir(File()).removeRecursively();

    // No room to write: the old file stays whole and nothing is left beside it. The damaged
    // file hides write errors from QSettings' status, so it must be caught all the same.
    const QString noRoom = QStringLiteral("trap '' XFSZ; ulimit -f 0");
    for (const std::string& before :
        { std::string("[Settings]\nHost=old\n"), std::string("[Settings\nHost=old\n") }) {
        SCOPED_TRACE(before);
        WriteFileBytes(File(), before);
        TProbeResult result = RunProbe({ "write", "Settings", "Host", "new" }, {}, noRoom);
        EXPECT_EQ(result.ExitCode, 1);
        EXPECT_EQ(result.Err,
            "Failed to set data for 'Host': " + File().toStdString() + ": File too large");
        EXPECT_EQ(FileBytes(File()), before);
        EXPECT_EQ(FolderEntries(Folder()), QStringList { QStringLiteral("KivoAdmin.conf") });

        result = RunProbe({ "write", "Settings", "Host", "new" });
        EXPECT_EQ(result.ExitCode, 0) << result.Err;
        EXPECT_EQ(FileBytes(File()), "[Settings]\nHost=new\n");
    }
}

TEST_F(TSettingsStoreTest, PasswordThatCannotBeSavedLeavesKeyringAndFileAsTheyWere)
{
    // The secret is stored before the file is saved; here the save then fails for want of
    // room, and both places must read as before.
    const QString noRoom = QStringLiteral("trap '' XFSZ; ulimit -f 0");
    struct TCase
    {
        const char* Name;
        std::string File; // empty: no file
        std::optional<std::string> Secret; // what the keyring holds for the file
        std::string Password; // what the store then reads
    };
    const std::vector<TCase> cases {
        { "nothing stored yet", "", std::nullopt, "" },
        { "protected password", "[Settings]\nAdminPassword=@ByteArray(SecretService)\nHost=h\n",
            "old", "old" },
        { "plain password", "[Settings]\nAdminPassword=plain\nHost=h\n", std::nullopt, "plain" },
        { "secret the file does not name", "[Settings]\nHost=h\n", "stray", "" },
    };
    int index = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        UseConfigHome(FRoot.filePath(QStringLiteral("case%1").arg(++index)));
        if (c.Secret) {
            OpenUserSettings(ApplicationKey)
                ->WriteProtectedString(Section, "AdminPassword", *c.Secret);
            ASSERT_EQ(LookupStoredSecret(File().toStdString(), Section, "AdminPassword"), c.Secret);
        }
        if (!c.File.empty())
            WriteFileBytes(File(), c.File);
        else
            QFile::remove(File());
        const QStringList entries = FolderEntries(Folder());

        const TProbeResult result
            = RunProbe({ "write-protected", "Settings", "AdminPassword", "new" }, {}, noRoom);
        EXPECT_EQ(result.ExitCode, 1);
        EXPECT_EQ(result.Err,
            "Failed to set data for 'AdminPassword': " + File().toStdString() + ": File too large");

        EXPECT_EQ(CountStoredSecrets(File().toStdString()), c.Secret ? 1 : 0);
        EXPECT_EQ(LookupStoredSecret(File().toStdString(), Section, "AdminPassword"), c.Secret);
        EXPECT_EQ(FolderEntries(Folder()), entries);
        EXPECT_EQ(FileBytes(File()), c.File);
        EXPECT_EQ(
            OpenUserSettings(ApplicationKey)->ReadProtectedString(Section, "AdminPassword", ""),
            c.Password);
    }
}

TEST_F(TSettingsStoreTest, FileAndCreatedFoldersAreTheUsersOnly)
{
    for (const mode_t mask : { mode_t(022), mode_t(0), mode_t(077) }) {
        SCOPED_TRACE(mask);
        UseConfigHome(FRoot.filePath(QStringLiteral("umask%1").arg(mask)));
        const mode_t saved = ::umask(mask);
        {
            const auto storeOpened = OpenUserSettings(ApplicationKey);
            TSettingsStore& store = *storeOpened;
            store.WriteString(Section, "Host", "10.0.0.5");
            store.WriteProtectedString(Section, "AdminPassword", "pw");
        }
        ::umask(saved);
        EXPECT_EQ(ModeOf(FConfigHome), 0700);
        EXPECT_EQ(ModeOf(Folder()), 0700);
        EXPECT_EQ(ModeOf(File()), 0600);
    }

    // A file made by hand with wider rights is narrowed at the next write.
    ASSERT_EQ(::chmod(QFile::encodeName(File()).constData(), 0644), 0);
    OpenUserSettings(ApplicationKey)->WriteString(Section, "Host", "10.0.0.6");
    EXPECT_EQ(ModeOf(File()), 0600);
}

TEST_F(TSettingsStoreTest, DamagedOrHandEditedFileNeverCrashesNorLosesOtherValues)
{
    const std::string invalid = "Invalid data type for 'Host'";
    std::mt19937 random(20240611);
    std::string noise(4096, '\0');
    for (char& byte : noise)
        byte = char(random());

    struct TCase
    {
        const char* Name;
        std::string Body;
        std::optional<std::string> Host; // empty: any value or an ESettingsError
        std::string Error;
    };
    const std::vector<TCase> cases {
        { "list", "Host=a, b\n", std::nullopt, invalid },
        { "rect", "Host=@Rect(1 2 3 4)\n", std::nullopt, invalid },
        { "variant", "Host=@Variant(\\0\\0\\0\\x7f\\0)\n", std::nullopt, invalid },
        { "invalid", "Host=@Invalid()\n", std::nullopt, invalid },
        { "no equals sign", "Host\n", "", "" },
        { "unclosed section", "[Settings\nHost=lenient\n", "lenient", "" },
        { "unclosed quote", "Host=\"10.0.0.5\n", "10.0.0.5\n", "" },
        { "environment reference", "Host=%HOST%\n", "%HOST%", "" },
        { "noise", noise + "\n", std::nullopt, "" },
    };
    int index = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        UseConfigHome(FRoot.filePath(QStringLiteral("case%1").arg(++index)));
        WriteFileBytes(File(), "[Other]\nKeep=kept\n[Settings]\n" + c.Body);

        const auto storeOpened = OpenUserSettings(ApplicationKey);

        TSettingsStore& store = *storeOpened;
        std::string host;
        const std::string error = ErrorOf([&] { host = store.ReadString(Section, "Host", ""); });
        if (c.Host) {
            EXPECT_EQ(error, "(no error)");
            EXPECT_EQ(host, *c.Host);
        } else if (!c.Error.empty()) {
            EXPECT_EQ(error, c.Error + ": " + File().toStdString());
        }
        (void)ErrorOf([&] { store.ReadProtectedString(Section, "AdminPassword", ""); });

        store.WriteString(Section, "Host", "fresh");
        store.WriteProtectedString(Section, "AdminPassword", "pw");
        const auto reopenedOpened = OpenUserSettings(ApplicationKey);
        TSettingsStore& reopened = *reopenedOpened;
        EXPECT_EQ(reopened.ReadString(Section, "Host", ""), "fresh");
        EXPECT_EQ(reopened.ReadProtectedString(Section, "AdminPassword", ""), "pw");
        EXPECT_EQ(reopened.ReadString("Other", "Keep", ""), "kept");
    }
}

TEST_F(TSettingsStoreTest, TextThatIsNotUtf8IsRefusedRatherThanChanged)
{
    const auto storeOpened = OpenUserSettings(ApplicationKey);
    TSettingsStore& store = *storeOpened;
    store.WriteString(Section, "Host", "10.0.0.5");
    EXPECT_EQ(ErrorOf([&] { store.WriteString(Section, "Host", "caf\xE9"); }),
        "Failed to set data for 'Host': " + File().toStdString() + ": the text is not UTF-8");
    EXPECT_EQ(store.ReadString(Section, "Host", ""), "10.0.0.5");
    // The password goes to the Secret Service as bytes, so any bytes will do.
    store.WriteProtectedString(Section, "AdminPassword", "caf\xE9");
    EXPECT_EQ(store.ReadProtectedString(Section, "AdminPassword", ""), "caf\xE9");
}

// Runs action with the process's file-size limit at limit bytes.
std::string ErrorUnderFileSizeLimit(rlim_t limit, const std::function<void()>& action)
{
    const TFileSizeLimit limited(limit);
    return ErrorOf(action);
}

// Qt's INI writer takes a short write for a whole one and renames the cut file over the good
// one. Every limit between the lock file's size and the new file's size must leave the old file
// as it was, byte for byte, with nothing beside it, and report why.
TEST_F(TSettingsStoreTest, SaveCutShortByAFileSizeLimitLeavesTheOldFileWhole)
{
    std::string before = "[Settings]\nHost=old.example\n\n[Window]\n";
    for (int i = 0; i < 12; ++i)
        before += "Value" + std::to_string(i) + "=" + std::string(12, char('a' + i)) + "\n";
    WriteFileBytes(File(), before);
    const QStringList entries = FolderEntries(Folder());
    const std::string newHost = "a-longer-host-name.example";
    const std::size_t newSize = before.size() + newHost.size() - std::string("old.example").size();

    for (rlim_t limit = 128; limit < newSize; ++limit) {
        SCOPED_TRACE(limit);
        const auto storeOpened = OpenUserSettings(ApplicationKey);
        EXPECT_EQ(ErrorUnderFileSizeLimit(
                      limit, [&] { storeOpened->WriteString(Section, "Host", newHost); }),
            "Failed to set data for 'Host': " + File().toStdString() + ": File too large");
        ASSERT_EQ(FileBytes(File()), before);
        ASSERT_EQ(FolderEntries(Folder()), entries);
    }
    const auto storeOpened = OpenUserSettings(ApplicationKey);
    EXPECT_EQ(ErrorUnderFileSizeLimit(
                  newSize, [&] { storeOpened->WriteString(Section, "Host", newHost); }),
        "(no error)");
    EXPECT_EQ(FileBytes(File()).size(), newSize);
    EXPECT_EQ(OpenUserSettings(ApplicationKey)->ReadString(Section, "Host", ""), newHost);
}

// After a failed save, Qt keeps the values it could not write in its process-wide cache and
// writes them at the next use of the same file. Neither a read nor a write of another section
// may bring a failed value to disk.
TEST_F(TSettingsStoreTest, AFailedSaveIsForgottenByLaterReadsAndWrites)
{
    const auto storeOpened = OpenUserSettings(ApplicationKey);
    TSettingsStore& store = *storeOpened;
    store.WriteString(Section, "Host", "kept.example");
    const std::string failed = "failed-host-name-that-does-not-fit.example";
    const rlim_t limit = FileBytes(File()).size() + 4;
    EXPECT_NE(ErrorUnderFileSizeLimit(limit, [&] { store.WriteString(Section, "Host", failed); }),
        "(no error)");

    EXPECT_EQ(store.ReadString(Section, "Host", ""), "kept.example");
    EXPECT_EQ(FileBytes(File()).find(failed), std::string::npos) << "a read wrote it";
    store.WriteStrings("Window", { { "Size", "600 400" } });
    EXPECT_EQ(FileBytes(File()).find(failed), std::string::npos) << "another section wrote it";
    OpenUserSettings(ApplicationKey)->WriteString("Window", "Splitter", "300 89");
    EXPECT_EQ(FileBytes(File()).find(failed), std::string::npos) << "a new store wrote it";
    EXPECT_EQ(OpenUserSettings(ApplicationKey)->ReadString(Section, "Host", ""), "kept.example");
    EXPECT_EQ(OpenUserSettings(ApplicationKey)->ReadString("Window", "Size", ""), "600 400");
}

// Host and password are written as one pair and the password is only found for its own host:
// a failed write keeps the old pair, and no failure or leftover pairs a password with another
// host.
TEST_F(TSettingsStoreTest, HostAndPasswordAreOnePair)
{
    const std::string file = File().toStdString();
    {
        const auto storeOpened = OpenUserSettings(ApplicationKey);
        TSettingsStore& store = *storeOpened;
        EXPECT_EQ(store.WriteLogin("one.example", "one pass"), std::nullopt);
        EXPECT_EQ(store.ReadLoginHost(), "one.example");
        EXPECT_EQ(store.ReadLoginPassword("one.example"), "one pass");
        EXPECT_EQ(LookupStoredSecret(file, Section, "AdminPassword", "one.example"), "one pass");
        EXPECT_EQ(ErrorOf([&] { store.ReadLoginPassword("two.example"); }),
            "Failed to get data for 'AdminPassword': the Secret Service (desktop keyring) holds "
            "no password for it, or keeps it locked");

        // The file cannot take the new pair: the old one stays, and so does its secret alone.
        const std::string before = FileBytes(File());
        EXPECT_NE(ErrorUnderFileSizeLimit(
                      before.size(), [&] { store.WriteLogin("two.example", "two pass"); }),
            "(no error)");
        EXPECT_EQ(FileBytes(File()), before);
        EXPECT_EQ(LookupStoredSecret(file, Section, "AdminPassword", "two.example"), std::nullopt);
        EXPECT_EQ(CountStoredSecrets(file), 1);
    }
    TProbeResult result = RunProbe({ "read-login" });
    EXPECT_EQ(result.Out, "one.example\none pass") << result.Err;

    // Without any Secret Service the host is written alone, the earlier password's marker gone
    // in the same write.
    result = RunProbe({ "write-login", "three.example", "three pass" },
        { { QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
            QStringLiteral("unix:path=") + FRoot.filePath(QStringLiteral("no-bus")) } });
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_TRUE(StartsWith(result.Err, "The password is not remembered: there is no session bus"))
        << result.Err;
    EXPECT_EQ(FileBytes(File()), "[Settings]\nHost=three.example\n");
    result = RunProbe({ "read-login" });
    EXPECT_EQ(result.Out, "three.example\n") << result.Err;
}

// The recent hosts in the settings file's own section, each password its own keyring item;
// a host pushed off the end, and a forgotten one, take their items with them.
TEST_F(TSettingsStoreTest, RecentHostsKeepTheirOwnPasswordsAndForgetThemWithTheHost)
{
    const std::string file = File().toStdString();
    const auto storeOpened = OpenUserSettings(ApplicationKey);
    TSettingsStore& store = *storeOpened;
    const auto host = [](int n) { return "host" + std::to_string(n) + ".example"; };
    for (int n = 1; n <= RecentHostsMax + 1; ++n)
        EXPECT_EQ(store.RememberHost(host(n), "pass " + std::to_string(n)), std::nullopt);
    // host1 was pushed off the end, and its password with it.
    std::vector<std::string> expected;
    for (int n = RecentHostsMax + 1; n >= 2; --n)
        expected.push_back(host(n));
    EXPECT_EQ(store.ReadRecentHosts(), expected);
    EXPECT_EQ(LookupStoredSecret(file, RecentHostsSection, "AdminPassword", host(1)), std::nullopt);
    EXPECT_EQ(CountStoredSecrets(file), RecentHostsMax);

    // Again: it moves to the front, with the password that worked this time.
    store.RememberHost(host(3), "new 3");
    EXPECT_EQ(store.ReadRecentHosts().front(), host(3));
    EXPECT_EQ(OpenUserSettings(ApplicationKey)->ReadRecentHostPassword(host(3)), "new 3");
    EXPECT_EQ(store.ReadRecentHostPassword(host(4)), "pass 4");
    EXPECT_EQ(store.ReadRecentHostPassword("unknown.example"), "");
    const std::string bytes = FileBytes(File());
    EXPECT_EQ(bytes.find("pass"), std::string::npos);
    EXPECT_NE(bytes.find("[RecentHosts]\n"), std::string::npos);

    // Forgetting the last Connect's host takes the pair too; the other hosts stay.
    EXPECT_EQ(store.WriteLogin(host(4), "pass 4"), std::nullopt);
    store.ForgetHost(host(4));
    EXPECT_EQ(store.ReadLoginHost(), "");
    EXPECT_FALSE(store.HoldsLoginPassword());
    EXPECT_EQ(store.ReadRecentHosts().size(), static_cast<std::size_t>(RecentHostsMax - 1));
    EXPECT_EQ(LookupStoredSecret(file, RecentHostsSection, "AdminPassword", host(4)), std::nullopt);
    EXPECT_EQ(LookupStoredSecret(file, Section, "AdminPassword", host(4)), std::nullopt);
    EXPECT_EQ(CountStoredSecrets(file), RecentHostsMax - 1);
    store.ForgetHost("never.example"); // no error
    EXPECT_EQ(store.ReadRecentHostPassword(host(5)), "pass 5");
}

// A password kept before items carried their host was the pair's of its day: it is read for
// the host the file names and no other, a start files it with that host, and the command
// line's reader, which must leave no trace, reads it where it is.
TEST_F(TSettingsStoreTest, APasswordKeptWithoutItsHostIsReadForTheFilesHostAndFiledWithIt)
{
    const std::string file = File().toStdString();
    WriteFileBytes(
        File(), "[Settings]\nAdminPassword=@ByteArray(SecretService)\nHost=old.example\n");
    StoreUnhostedSecret(file, Section, "AdminPassword", "old pass");

    const auto reader = OpenUserSettings(ApplicationKey, TSettingsStore::TAccess::ReadOnly);
    EXPECT_EQ(reader->ReadLoginPassword("old.example"), "old pass");
    EXPECT_NE(ErrorOf([&] { reader->ReadLoginPassword("other.example"); }), "(no error)");
    EXPECT_EQ(LookupStoredSecret(file, Section, "AdminPassword", "old.example"), std::nullopt);

    const TProbeResult result = RunProbe({ "read-login" });
    EXPECT_EQ(result.Out, "old.example\nold pass") << result.Err;
    EXPECT_EQ(LookupStoredSecret(file, Section, "AdminPassword", "old.example"), "old pass");
    EXPECT_EQ(CountStoredSecrets(file), 1) << "the old item is still there";
    EXPECT_EQ(OpenUserSettings(ApplicationKey)->ReadLoginPassword("old.example"), "old pass");
}

// Forget takes every item kept for the host, whether the file names it or not: one a write cut
// short left behind, one of the old form. An old-form item goes with the host the file names,
// or with any host once the file names none; it stays while the file names another host.
TEST_F(TSettingsStoreTest, ForgetLeavesNoItemOfTheHostWhateverTheFileNames)
{
    struct TCase
    {
        std::string Name;
        std::string Bytes;
        bool OldForm;
        std::vector<std::pair<std::string, std::string>> Items; // section, host
        int Left;
    };
    const std::string marker = "AdminPassword=@ByteArray(SecretService)\n";
    const std::vector<TCase> cases {
        { "a write cut short", "[Settings]\nHost=b.example\n", false,
            { { Section, "a.example" }, { RecentHostsSection, "a.example" },
                { RecentHostsSection, "b.example" } },
            1 },
        { "old form of the file's host", "[Settings]\n" + marker + "Host=a.example\n", true, {},
            0 },
        { "old form, no host named", "", true, {}, 0 },
        { "old form of another host", "[Settings]\n" + marker + "Host=b.example\n", true, {}, 1 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        UseConfigHome(FRoot.filePath(QString::fromStdString("config " + c.Name)));
        const std::string file = File().toStdString();
        if (!c.Bytes.empty())
            WriteFileBytes(File(), c.Bytes);
        if (c.OldForm)
            StoreUnhostedSecret(file, Section, "AdminPassword", "old pass");
        for (const auto& [section, host] : c.Items)
            TSecretStore().Protect({ file, section, "AdminPassword", host }, "pass of " + host);

        OpenUserSettings(ApplicationKey)->ForgetHost("a.example");
        for (const std::string& section : { Section, std::string(RecentHostsSection) })
            EXPECT_EQ(
                LookupStoredSecret(file, section, "AdminPassword", "a.example"), std::nullopt);
        EXPECT_EQ(CountStoredSecrets(file), c.Left);
        if (c.OldForm && c.Left != 0) {
            // The pair the file names still reads it.
            EXPECT_EQ(OpenUserSettings(ApplicationKey)->ReadLoginPassword("b.example"), "old pass");
        }
    }
}

// A host the files stop naming (pushed off the list, or no longer the pair's) takes its item
// along, even one the file never named because a write was cut short before the file's.
TEST_F(TSettingsStoreTest, AHostTheFilesStopNamingTakesItsUnnamedItemAlong)
{
    struct TCase
    {
        std::string Name;
        std::string Bytes;
        std::string Section; // of d.example's item; empty: the old form's
        std::function<void(TSettingsStore&)> Change;
        int Left;
    };
    const std::vector<TCase> cases {
        { "pushed off the list", "[RecentHosts]\nHost1=d.example\n", RecentHostsSection,
            [](TSettingsStore& store) {
                for (int n = 1; n <= RecentHostsMax; ++n)
                    store.RememberHost("h" + std::to_string(n) + ".example", "pass");
            },
            RecentHostsMax },
        { "the pair moves on", "[Settings]\nHost=d.example\n", Section,
            [](TSettingsStore& store) { store.WriteLogin("e.example", "e pass"); }, 1 },
        { "the pair moves on from the old form",
            "[Settings]\nAdminPassword=@ByteArray(SecretService)\nHost=d.example\n", "",
            [](TSettingsStore& store) { store.WriteLogin("e.example", "e pass"); }, 1 },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        UseConfigHome(FRoot.filePath(QString::fromStdString("config " + c.Name)));
        const std::string file = File().toStdString();
        WriteFileBytes(File(), c.Bytes);
        if (c.Section.empty())
            StoreUnhostedSecret(file, Section, "AdminPassword", "d pass");
        else
            TSecretStore().Protect({ file, c.Section, "AdminPassword", "d.example" }, "d pass");

        const auto store = OpenUserSettings(ApplicationKey);
        c.Change(*store);
        for (const std::string& section : { Section, std::string(RecentHostsSection) })
            EXPECT_EQ(
                LookupStoredSecret(file, section, "AdminPassword", "d.example"), std::nullopt);
        EXPECT_EQ(CountStoredSecrets(file), c.Left);
    }
}

// A file edited by hand may skip numbers, repeat a host or hold a plain password.
TEST_F(TSettingsStoreTest, AHandEditedHostListIsReadAsWellAsItCanBe)
{
    QDir().mkpath(Folder());
    WriteFileBytes(File(),
        "[RecentHosts]\nHost2=b.example\nAdminPassword2=plain b\nHost5=a.example\n"
        "Host7=b.example\nAdminPassword7=later b\nHost9=beyond.example\n");
    const auto storeOpened = OpenUserSettings(ApplicationKey);
    TSettingsStore& store = *storeOpened;
    EXPECT_EQ(store.ReadRecentHosts(), (std::vector<std::string> { "b.example", "a.example" }));
    EXPECT_EQ(store.ReadRecentHostPassword("b.example"), "plain b");
    store.RememberHost("a.example", "");
    // Renumbered from 1; a number past the list's end is not the list's, and stays.
    EXPECT_EQ(FileBytes(File()),
        "[RecentHosts]\nAdminPassword2=plain b\nHost1=a.example\nHost2=b.example\n"
        "Host9=beyond.example\n");
}

// Every Connect stores its pair again; the same pair over a file nobody else has written since
// is left out (each write reads the keyring item first, and libsecret keeps memory for good at
// every read). Whatever another writer changed in between is written over again.
TEST_F(TSettingsStoreTest, TheSamePairAgainIsWrittenOnlyAfterAnotherWrite)
{
    const std::string file = File().toStdString();
    const auto firstOpened = OpenUserSettings(ApplicationKey);
    TSettingsStore& first = *firstOpened;
    const auto connect
        = [&](TSettingsStore& store, const std::string& host, const std::string& password) {
              EXPECT_EQ(store.WriteLogin(host, password), std::nullopt);
              EXPECT_EQ(store.RememberHost(host, password), std::nullopt);
          };
    connect(first, "one.example", "one pass");
    const auto written = VersionOf(File());
    connect(first, "one.example", "one pass");
    EXPECT_EQ(VersionOf(File()), written) << "the same pair was written again";

    // Another window stores another password for the same host.
    const auto secondOpened = OpenUserSettings(ApplicationKey);
    connect(*secondOpened, "one.example", "other pass");
    connect(first, "one.example", "one pass");
    EXPECT_EQ(LookupStoredSecret(file, Section, "AdminPassword", "one.example"), "one pass");
    EXPECT_EQ(
        LookupStoredSecret(file, RecentHostsSection, "AdminPassword", "one.example"), "one pass");

    // This store's own other writes count too.
    connect(first, "two.example", "two pass");
    connect(first, "one.example", "one pass");
    EXPECT_EQ(first.ReadLoginHost(), "one.example");
    EXPECT_EQ(first.ReadRecentHosts(), (std::vector<std::string> { "one.example", "two.example" }));
    first.ForgetHost("one.example");
    connect(first, "one.example", "one pass");
    EXPECT_EQ(OpenUserSettings(ApplicationKey)->ReadLoginPassword("one.example"), "one pass");
    EXPECT_EQ(OpenUserSettings(ApplicationKey)->ReadRecentHostPassword("one.example"), "one pass");
}

// A rollback puts back what the keyring held before. When that could not be read (here: the
// store was given up, as a closing window does), the item must stay as it is, and the
// rollback's own calls are given up too rather than go on with the keyring.
TEST_F(TSettingsStoreTest, ARollbackNeverRemovesWhatItCouldNotRead)
{
    const std::string file = File().toStdString();
    OpenUserSettings(ApplicationKey)->WriteLogin("kept.example", "kept pass");
    TSecretStore givenUp;
    givenUp.Cancel();
    const TSecretRef ref { file, Section, "AdminPassword", "kept.example" };
    const auto held = givenUp.Held(ref);
    givenUp.Restore(ref, held);
    EXPECT_EQ(LookupStoredSecret(file, Section, "AdminPassword", "kept.example"), "kept pass");
}

// Any write of the file by someone else shows, even one of the same bytes, and so does a file
// that is gone; this object's own writes go on with the same run.
TEST_F(TSettingsStoreTest, TheFileTellsWhetherAnyoneElseWroteIt)
{
    TSettingsIniFile own(ApplicationKey);
    own.OpenApplicationKey();
    EXPECT_EQ(own.OwnWriteRun(), 0u) << "before its first write";
    const TSettingsValue text { TSettingsValue::TKind::Text, "a.example" };
    own.WriteValue(Section, "Host", text);
    const std::uint64_t run = own.OwnWriteRun();
    EXPECT_NE(run, 0u);
    own.WriteValue("Window", "Size", { TSettingsValue::TKind::Text, "600 400" });
    EXPECT_EQ(own.OwnWriteRun(), run);

    TSettingsIniFile(ApplicationKey).WriteValue(Section, "Host", text);
    EXPECT_EQ(own.OwnWriteRun(), 0u);
    own.WriteValue(Section, "Host", text);
    EXPECT_NE(own.OwnWriteRun(), 0u);
    EXPECT_NE(own.OwnWriteRun(), run) << "a write after another's goes on with the old run";
    QFile::remove(File());
    EXPECT_EQ(own.OwnWriteRun(), 0u);
}

TEST(TSettingsIniFileTest, ApplicationKeyMapsToFoldersBelowTheConfigFolder)
{
    const std::vector<std::pair<std::string, QString>> keys {
        { "Software\\Kivo\\", QStringLiteral("Kivo") },
        { "Software\\Kivo", QStringLiteral("Kivo") },
        { "\\software\\Maker\\Product\\", QStringLiteral("Maker/Product") },
    };
    for (const auto& [key, folder] : keys)
        EXPECT_EQ(TSettingsIniFile::FolderForApplicationKey(key), folder) << key;
    for (const std::string key : { "", "Software\\", "Software\\..\\x", "Software\\a/b" })
        EXPECT_THROW(TSettingsIniFile::FolderForApplicationKey(key), std::invalid_argument) << key;
}

TEST(TSettingsIniFileTest, ConfigFolderFollowsXdgConfigHome)
{
    const auto saved = SavedVariable("XDG_CONFIG_HOME");
    const QString home = QDir::homePath();
    qputenv("XDG_CONFIG_HOME", "/somewhere/config/");
    EXPECT_EQ(TSettingsIniFile::ConfigHome(), QStringLiteral("/somewhere/config"));
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(TSettingsIniFile::ConfigHome(), home + QStringLiteral("/.config"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(TSettingsIniFile::ConfigHome(), home + QStringLiteral("/.config"));
    RestoreVariable("XDG_CONFIG_HOME", saved);
}

} // namespace
