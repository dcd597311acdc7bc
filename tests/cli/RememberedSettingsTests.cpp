// The command line's reading of what the window remembers, held against the window's own code:
// its QSettings-based INI backend as the oracle for the file, its settings store and the
// private Secret Service of scripts/test-session for the password.
#include "CliRun.h"
#include "SecretItems.h"
#include "cli/RememberedSettings.h"
#include "core/SettingsStore.h"
#include "platform/SettingsIniFile.h"
#include "platform/UserSettings.h"
#include "support/Loopback.h"
#include "test-server/AdminTestServer.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

const std::string ApplicationKey = "Software\\Kivo\\";
const std::string Section = "Settings";

// Sets an environment variable for the test's lifetime and puts back what was there.
class TEnvironment final
{
public:
    void Set(const char* name, const std::optional<std::string>& value)
    {
        if (!FSaved.contains(name)) {
            const char* old = std::getenv(name);
            FSaved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~TEnvironment()
    {
        for (const auto& [name, value] : FSaved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> FSaved;
};

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a read gave: the value, or the error text it raised with place after it.
std::string Describe(
    const std::function<std::optional<TSettingsValue>()>& read, const std::string& place = "")
{
    try {
        const auto value = read();
        if (!value)
            return "(missing)";
        return (value->Kind == TSettingsValue::TKind::Text ? "text:" : "protected:") + value->Data;
    } catch (const ESettingsError& error) {
        return std::string("error:") + error.what() + place;
    }
}

// Each case gets a settings folder of its own: QSettings keeps parsed files in a cache that a
// rewrite of the same size within a clock tick would not refresh.
class CliRememberedFile : public ::testing::Test
{
protected:
    std::string NextConfigHome()
    {
        const std::string home = FFolder.Path() + "/case" + std::to_string(++FCases);
        FEnvironment.Set("XDG_CONFIG_HOME", home);
        return home;
    }

    // The window's reading and ours of the same file bytes, for one value.
    void ExpectSameReading(const std::string& bytes, const std::string& name)
    {
        NextConfigHome();
        TSettingsIniFile window(ApplicationKey);
        FFolder.Write(window.Location().substr(FFolder.Path().size() + 1), bytes);
        // The window names the file after an error's text; the parser leaves that to its callers.
        EXPECT_EQ(
            Describe([&] { return ReadIniValue(bytes, Section, name); }, ": " + window.Location()),
            Describe([&] { return window.ReadValue(Section, name); }))
            << "file: " << ::testing::PrintToString(bytes);
    }

    TTempFolder FFolder;
    TEnvironment FEnvironment;
    int FCases = 0;
};

// The file the window's backend writes for a host, as a later start of the window finds it.
std::string WrittenByTheWindow(const std::string& host)
{
    TSettingsIniFile window(ApplicationKey);
    window.CreateSection(Section);
    window.WriteValue(Section, "Host", { TSettingsValue::TKind::Text, host });
    return FileBytes(window.Location());
}

TEST_F(CliRememberedFile, ReadsBackEveryHostTheWindowWrites)
{
    const std::vector<std::string> hosts {
        "10.0.0.5",
        "",
        " leading and trailing ",
        "a;b,c=d",
        "quote\" back\\slash",
        "tab\tnew\nline\rcr",
        std::string("nul\0"
                    "1f",
            4),
        "\x01"
        "2\x1f"
        "a",
        "@at",
        "@@two",
        "@ByteArray(SecretService)",
        "@String(x)",
        "@Invalid()",
        "@Rect(1 2 3 4)",
        "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
        "bom \xEF\xBB\xBF inside",
        "del\x7f"
        "and\xC2\x85"
        "nel",
        "%U0041 %41 [Settings] ;comment #hash",
        std::string(5000, 'x'),
    };
    for (const std::string& host : hosts) {
        NextConfigHome();
        const std::string bytes = WrittenByTheWindow(host);
        const auto read = ReadIniValue(bytes, Section, "Host");
        ASSERT_TRUE(read.has_value()) << bytes;
        EXPECT_EQ(read->Kind, TSettingsValue::TKind::Text) << bytes;
        EXPECT_EQ(read->Data, host) << "file: " << ::testing::PrintToString(bytes);
    }
}

// Strings drawn at random from the characters that need care, written by the window and read
// by it again at its next start. Not every one comes back unchanged: a BOM right after an
// escape is dropped by QSettings itself. What counts is that we read what the window reads.
TEST_F(CliRememberedFile, ReadsWhatTheWindowReadsOfRandomHosts)
{
    const std::vector<std::string> pieces { " ", "\"", "\\", ";", ",", "=", "\t", "\n", "\r",
        std::string(1, '\0'), "\x01", "\x7f", "a", "0", "f", "x", "@", "%", "[", "]", "(", ")",
        "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xEF\xBB\xBF", "\xEF\xBF\xBD" };
    std::mt19937 random(20240617);
    for (int i = 0; i < 200; ++i) {
        std::string host;
        const int length = static_cast<int>(random() % 10);
        for (int k = 0; k < length; ++k)
            host += pieces[random() % pieces.size()];
        // Qt drops a BOM at the very start, so the window refuses to store such a text.
        if (host.starts_with("\xEF\xBB\xBF"))
            host.insert(0, "x");
        NextConfigHome();
        ExpectSameReading(WrittenByTheWindow(host), "Host");
    }
}

TEST_F(CliRememberedFile, ReadsTheProtectedFormTheWindowWrites)
{
    NextConfigHome();
    TSettingsIniFile window(ApplicationKey);
    window.CreateSection(Section);
    window.WriteValue(
        Section, "AdminPassword", { TSettingsValue::TKind::Protected, "SecretService" });
    const auto read = ReadIniValue(FileBytes(window.Location()), Section, "AdminPassword");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->Kind, TSettingsValue::TKind::Protected);
    EXPECT_EQ(read->Data, "SecretService");
}

// Files as a person might edit them, read by QSettings (through the window's backend) and by us.
TEST_F(CliRememberedFile, ReadsHandEditedFilesAsTheWindowDoes)
{
    const std::vector<std::string> files {
        "",
        "[Settings]\nHost=plain\n",
        "[settings]\nHost=case matters\n",
        "[Settings]\nhost=case matters\n",
        "  [ Settings ]  \n  Host  =  spaced  \n",
        "\xEF\xBB\xBF[Settings]\nHost=after a BOM\n",
        "[Settings]\r\nHost=crlf\r\nOther=1\r\n",
        "[Settings]\nHost=first\nHost=second\n",
        "[Settings]\nHost=a\n[Other]\nHost=b\n[Settings]\nHost=c\n",
        "[Settings]\nHost=a\n[Settings\\Sub]\nx=1\n",
        "[Settings]\n[Settings\\Abc]\nx=1\n[Settings]\nHost=hidden\n",
        "[General]\nSettings\\Host=general\n",
        "[%53ettings]\nH%6Fst=escaped names\n",
        "[Settings]\nH%U006Fst=wide escape\n",
        "[Settings]\nH%U 06Fst=spaced escape\n",
        "[Settings]\nH%U0x6Fst=prefixed escape\n",
        "[Settings]\n\xEF\xBB\xBFHost=key after a BOM\n",
        "[Settings\nHost=unclosed header\n",
        "[Settings]junk\nHost=after junk\n",
        "Host=before any section\n[Settings]\n",
        "[Settings]\n;Host=commented\nHost=x;trailing comment\n",
        "[Settings]\n#Host=not a comment\n",
        "[Settings]\nHost\n",
        "[Settings]\nHost==a=b\n",
        "[Settings]\n\"Ho=st\"=quoted key\n",
        "[Settings]\nHost = \"  quoted  \"  tail  \n",
        "[Settings]\nHost=a \"b ; c\" ; d\n",
        "[Settings]\nHost=\"multi\nline\"\n",
        "[Settings]\nHost=\"unterminated\n",
        "[Settings]\nHost=\"a, b\"\n",
        "[Settings]\nHost=a, b\n",
        "[Settings]\nHost=,\n",
        "[Settings]\nHost=\"\"\n",
        "[Settings]\nHost=\n",
        "[Settings]\nHost=a\\\n  b\n",
        "[Settings]\nHost=a\\\r\nb\n",
        "[Settings]\nHost=a\\\n\rb\n",
        "[Settings]\nHost=trailing backslash\\",
        "[Settings]\nHost=\\a\\b\\f\\n\\r\\t\\v\\?\\'\\\"\\\\\\q\n",
        "[Settings]\nHost=\\x41\\x4142\\x110041\\101\\08\\x\\xzz\n",
        "[Settings]\nHost=\\xd800g\\xdc00\\xd83d\\xde00\n",
        "[Settings]\nHost=a  \\t  \n",
        "[Settings]\nHost=\t a \t\n",
        "[Settings]\nHost=\xff\xc0\x80\xed\xa0\x80\xf4\x90\x80\x80\xe0\x80\xafz\n",
        "[Settings]\nHost=\xe2\x82x\xf8\x88\x80\x80\x80z\n",
        "[Settings]\nHost=a\xc3\n",
        "[Settings]\nHost=\xc3\\t\xa9\n",
        "[Settings]\nHost=\xc3\\tx\n",
        "[Settings]\nHost=\xe0\x80\\tx\n",
        "[Settings]\nHost=\xe2\\t\x82\xac\n",
        "[Settings]\nHost=\xef\xbb\xbfx\xef\xbb\xbf\n",
        "[Settings]\nHost=\\t\xef\xbb\xbfx\n",
        "[Settings]\nHost=\xef\xbf\xbe\xf4\x8f\xbf\xbf\n",
        "[Settings]\nHost=@@at\n",
        "[Settings]\nHost=@at\n",
        "[Settings]\nHost=@@x, y\n",
        "[Settings]\nHost=@String(a\\0b)\n",
        "[Settings]\nHost=@ByteArray(bytes)\n",
        "[Settings]\nHost=\"@ByteArray(quoted)\"\n",
        "[Settings]\nHost=@ByteArray(\xc3\xa9\\x100)\n",
        "[Settings]\nHost=@ByteArray(open\n",
        "[Settings]\nHost=\\@ByteArray(x)\n",
        "[Settings]\nHost=@Rect(1 2 3 4)\n",
        "[Settings]\nHost=@Rect(1 2 3)\n",
        "[Settings]\nHost=@Size(1 2)\n",
        "[Settings]\nHost=@Point(1 2)\n",
        "[Settings]\nHost=@Invalid()\n",
        "[Settings]\nHost=@Invalid(), x\n",
        "[Settings]\nHost=@Variant(x)\n",
        "[Settings]\nHost=@DateTime(x)\n",
    };
    for (const std::string& file : files) {
        ExpectSameReading(file, "Host");
        ExpectSameReading(file + "AdminPassword=@ByteArray(SecretService)\n", "AdminPassword");
    }
}

TEST_F(CliRememberedFile, FindsTheFileWhereTheWindowKeepsIt)
{
    const std::optional<std::string> unset;
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases {
        { "/tmp/config", "/home/u" },
        { "/tmp//a/./b/../config/", "/home/u" },
        { "/", "/home/u" },
        { "relative/config", "/home/u" },
        { "", "/home/u/" },
        { unset, "//home//u/..//v" },
        { unset, "/home/u/." },
        { unset, "" },
        { unset, unset },
        { unset, "relative/home" },
        { "/tmp/caf\xe9/config", "/home/u" },
        { "/tmp/\xc3\xa9t\xc3\xa9", "/home/u" },
        { "\xEF\xBB\xBF/tmp/config", "/home/u" },
        { unset, "/home/\xff\xc3" },
    };
    for (const auto& [configHome, home] : cases) {
        FEnvironment.Set("XDG_CONFIG_HOME", configHome);
        FEnvironment.Set("HOME", home);
        EXPECT_EQ(RememberedSettingsFile(), TSettingsIniFile(ApplicationKey).Location())
            << configHome.value_or("(unset)") << " " << home.value_or("(unset)");
    }
}

// The window's store writes host and password (the password into the Secret Service) and the
// command line, a separate process, connects with them.
class CliRememberedKeyring : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The store reads and writes the user's keyring: only ever the throw-away one.
        ASSERT_NE(std::getenv("KIVO_TEST_SESSION_INNER"), nullptr)
            << "run the command line's keyring tests inside scripts/test-session";
        FConfigHome = FFolder.Path() + "/config";
        FEnvironment.Set("XDG_CONFIG_HOME", FConfigHome);
    }

    TCliResult Run(std::vector<std::string> args,
        std::vector<std::pair<std::string, std::string>> environment = {})
    {
        environment.emplace_back("XDG_CONFIG_HOME", FConfigHome);
        return RunCli({ std::move(args), std::move(environment) });
    }

    TTempFolder FFolder;
    TEnvironment FEnvironment;
    std::string FConfigHome;
};

TEST_F(CliRememberedKeyring, ConnectsWithWhatTheWindowRemembersAndChangesNothing)
{
    const std::string password = "p\xC3\xA4ss ;=,\"\\ w\xC3\xB6rd";
    TAdminTestServer::TOptions options;
    options.Password = password;
    options.Records = { "Jazz Lounge\t42\t1", "News\t3\t0" };
    TAdminTestServer server(options);
    const std::string address = StartOnLoopback(server);
    OpenUserSettings(ApplicationKey)->WriteLogin(address, password);
    const std::string file = RememberedSettingsFile();
    const std::string before = FileBytes(file);
    ASSERT_NE(before.find("@ByteArray(SecretService)"), std::string::npos) << before;

    const TCliResult result = Run({ "list" });
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Out, "Jazz Lounge\t42\t1\nNews\t3\t0\n");

    EXPECT_EQ(FileBytes(file), before);
    EXPECT_EQ(CountStoredSecrets(file), 1);
    EXPECT_EQ(LookupStoredSecret(file, Section, "AdminPassword", address), password);
}

TEST_F(CliRememberedKeyring, WhatTheCommandLineGivesComesFirst)
{
    TAdminTestServer::TOptions options;
    options.Password = "remembered";
    TAdminTestServer server(options);
    const std::string address = StartOnLoopback(server);
    const TRefusingAddress refusing;
    OpenUserSettings(ApplicationKey)->WriteLogin(refusing.Address, "remembered");
    // --host over the remembered host: the remembered password is not for it, and nothing
    // reaches the server.
    const TCliResult other = Run({ "--host", address, "list" });
    EXPECT_EQ(other.ExitCode, 2);
    EXPECT_EQ(other.Err,
        "kivoadmin-cli: no password for " + address
            + ": the password the KivoAdmin window remembers is for another host ("
            + refusing.Address
            + "); give --password-file FILE, --password-stdin or KIVO_ADMIN_PASSWORD\n"
              "Try 'kivoadmin-cli --help'.\n");
    EXPECT_TRUE(server.Commands().empty());
    // --host with a password of its own.
    EXPECT_EQ(
        Run({ "--host", address, "list" }, { { "KIVO_ADMIN_PASSWORD", "remembered" } }).ExitCode,
        0);
    // The environment's password over the remembered one: the server rejects it.
    EXPECT_EQ(
        Run({ "--host", address, "list" }, { { "KIVO_ADMIN_PASSWORD", "other" } }).ExitCode, 4);
    // The remembered host when none is given.
    EXPECT_EQ(Run({ "list" }).ExitCode, 3);
}

TEST_F(CliRememberedKeyring, AMarkerWithoutItsSecretIsALocalFailure)
{
    FFolder.Write("config/Kivo/KivoAdmin.conf",
        "[Settings]\nHost=127.0.0.1\nAdminPassword=@ByteArray(SecretService)\n");
    const TCliResult result = Run({ "list" });
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Err,
        "kivoadmin-cli: Failed to get data for 'AdminPassword': the Secret Service (desktop "
        "keyring) holds no password for it, or keeps it locked\n");
}

} // namespace
