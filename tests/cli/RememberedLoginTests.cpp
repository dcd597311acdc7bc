// SPDX-License-Identifier: MIT
// What the command line reads of the window's remembered settings, through the window's own
// settings code: written by the window's store, read by the command line as a separate
// process, against the private Secret Service of scripts/test-session.
#include "CliRun.h"
#include "SecretItems.h"
#include "cli/RememberedLogin.h"
#include "core/SettingNames.h"
#include "core/SettingsStore.h"
#include "platform/UserSettings.h"
#include "support/Loopback.h"
#include "test-server/AdminTestServer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

const std::string ApplicationKey = SettingsApplicationKey;
const std::string Section = SettingsSection;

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
    const std::string file = FConfigHome + "/Kivo/KivoAdmin.conf";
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

// A host the window connected to before brings its own password, never the last Connect's.
TEST_F(CliRememberedKeyring, AHostTheWindowConnectedToBeforeBringsItsOwnPassword)
{
    TAdminTestServer::TOptions options;
    options.Password = "earlier";
    options.Records = { "Jazz Lounge\t42\t1" };
    TAdminTestServer server(options);
    const std::string address = StartOnLoopback(server);
    const TRefusingAddress refusing;
    {
        const auto store = OpenUserSettings(ApplicationKey);
        store->RememberHost(address, "earlier");
        store->RememberHost(refusing.Address, "last");
        store->WriteLogin(refusing.Address, "last");
    }
    const TCliResult result = Run({ "--host", address, "list" });
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Out, "Jazz Lounge\t42\t1\n");
    // Forgotten, it brings nothing: the usage error names the last Connect's host.
    OpenUserSettings(ApplicationKey)->ForgetHost(address);
    const TCliResult forgotten = Run({ "--host", address, "list" });
    EXPECT_EQ(forgotten.ExitCode, 2);
    EXPECT_NE(
        forgotten.Err.find("is for another host (" + refusing.Address + ")"), std::string::npos)
        << forgotten.Err;
}

// A password the window kept before its items carried their host still connects to the host
// the settings name, and the command line leaves it as it found it.
TEST_F(CliRememberedKeyring, APasswordKeptWithoutItsHostConnectsToTheRememberedHost)
{
    TAdminTestServer::TOptions options;
    options.Password = "old pass";
    options.Records = { "Jazz Lounge\t42\t1" };
    TAdminTestServer server(options);
    const std::string address = StartOnLoopback(server);
    const std::string file = FFolder.Write("config/Kivo/KivoAdmin.conf",
        "[Settings]\nAdminPassword=@ByteArray(SecretService)\nHost=" + address + "\n");
    StoreUnhostedSecret(file, Section, "AdminPassword", "old pass");

    for (const std::vector<std::string>& args :
        { std::vector<std::string> { "--host", address, "list" },
            std::vector<std::string> { "list" } }) {
        const TCliResult result = Run(args);
        EXPECT_EQ(result.ExitCode, 0) << result.Err;
        EXPECT_EQ(result.Out, "Jazz Lounge\t42\t1\n");
    }
    EXPECT_EQ(CountStoredSecrets(file), 1);
    EXPECT_EQ(LookupStoredSecret(file, Section, "AdminPassword", address), std::nullopt);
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

// Hosts as typed, odd bytes and all, come back to the command line exactly as the window's
// next start reads them, and the password with them; reading creates nothing.
TEST_F(CliRememberedKeyring, ReadsTheHostsTheWindowWritesAndCreatesNothing)
{
    EXPECT_EQ(TRememberedLogin().Host(), "");
    EXPECT_FALSE(std::filesystem::exists(FConfigHome)) << "reading made the settings folder";
    const std::vector<std::string> hosts { "10.0.0.5", " spaced host ", "a;b=c,\"d\"\\e",
        "@ByteArray(x)", "caf\xC3\xA9", "tab\there", "%HOME%", "" };
    for (const std::string& host : hosts) {
        SCOPED_TRACE(host);
        OpenUserSettings(ApplicationKey)->WriteLogin(host, "pw of " + host);
        TRememberedLogin remembered;
        EXPECT_EQ(remembered.Host(), host);
        EXPECT_EQ(remembered.Host(), OpenUserSettings(ApplicationKey)->ReadLoginHost());
        EXPECT_TRUE(remembered.HoldsPassword());
        EXPECT_EQ(
            remembered.Password(host, std::chrono::steady_clock::now() + std::chrono::seconds(30)),
            "pw of " + host);
    }
}

// `remember` writes the pair as the window's Connect does: the window's next start and the
// command line find it. It needs the host and a password given to it, and without any Secret
// Service it keeps the host alone and says so.
TEST_F(CliRememberedKeyring, RememberKeepsThePairAsAConnectDoes)
{
    const std::string passwordFile = FFolder.Write("pw", "remembered pw\n");
    TCliResult result = Run({ "--host", "10.1.2.3", "--password-file", passwordFile, "remember" });
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Err, "");
    {
        const auto store = OpenUserSettings(ApplicationKey);
        EXPECT_EQ(store->ReadLoginHost(), "10.1.2.3");
        EXPECT_EQ(store->ReadLoginPassword("10.1.2.3"), "remembered pw");
    }
    EXPECT_EQ(
        FileBytes(FConfigHome + "/Kivo/KivoAdmin.conf").find("remembered pw"), std::string::npos);

    for (const std::vector<std::string>& args :
        { std::vector<std::string> { "--password-file", passwordFile, "remember" },
            std::vector<std::string> { "--host", "10.1.2.4", "remember" },
            std::vector<std::string> {
                "--host", "10.1.2.4", "--password-file", passwordFile, "remember", "extra" } }) {
        result = Run(args);
        EXPECT_EQ(result.ExitCode, 2) << result.Err;
    }
    EXPECT_EQ(TRememberedLogin().Host(), "10.1.2.3");

    result = Run({ "--host", "10.1.2.5", "--password-file", passwordFile, "remember" },
        { { "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + FFolder.Path() + "/no-bus" } });
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_TRUE(result.Err.starts_with(
        "kivoadmin-cli: The password is not remembered: there is no session bus: "))
        << result.Err;
    TRememberedLogin remembered;
    EXPECT_EQ(remembered.Host(), "10.1.2.5");
    EXPECT_FALSE(remembered.HoldsPassword());
}

} // namespace
