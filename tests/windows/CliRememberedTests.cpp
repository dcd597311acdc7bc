// SPDX-License-Identifier: MIT
// kivoadmin-cli.exe and the host and password the window remembers in the registry: read for a
// list, and written by remember for the window's next start.
#include "CliRun.h"
#include "CliServer.h"
#include "core/SettingNames.h"
#include "core/SettingsStore.h"
#include "platform/UserSettings.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

// The window's own key under the current user: the registry is the Wine prefix's, shared by
// every test, so these hold the settings lock (CMakeLists.txt).
class CliRememberedTest : public CliServerTest
{
protected:
    CliRememberedTest() { Forget(); }
    ~CliRememberedTest() override { Forget(); }

    // Software\Kivo, without the trailing backslash the program names it with.
    static std::string ApplicationKey()
    {
        std::string key = SettingsApplicationKey;
        key.pop_back();
        return key;
    }
    static void Forget() { RegDeleteTreeA(HKEY_CURRENT_USER, ApplicationKey().c_str()); }
};

TEST_F(CliRememberedTest, ListsWithTheHostAndPasswordTheWindowRemembers)
{
    // As the window's Connect writes them.
    ASSERT_EQ(
        OpenUserSettings(SettingsApplicationKey)->WriteLogin(FAddress, Password), std::nullopt);
    const TCliResult result = RunCli({ { "list" } });
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Out, Tsv(Records));
    ASSERT_FALSE(FServer.Commands().empty());
    EXPECT_TRUE(FServer.Commands()[0].Accepted);
}

TEST_F(CliRememberedTest, RememberKeepsThePairForTheWindow)
{
    const TCliResult result
        = RunCli({ { "--host", FAddress, "--password-stdin", "remember" }, {}, Password + "\n" });
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Err, "");
    EXPECT_TRUE(FServer.Commands().empty());

    char host[256] = {};
    DWORD size = sizeof host;
    const std::string section = std::string(SettingsApplicationKey) + SettingsSection;
    ASSERT_EQ(RegGetValueA(HKEY_CURRENT_USER, section.c_str(), HostValueName, RRF_RT_REG_SZ,
                  nullptr, host, &size),
        ERROR_SUCCESS);
    EXPECT_EQ(host, FAddress);
    // The window's next start reads both back.
    const auto store = OpenUserSettings(SettingsApplicationKey, TSettingsStore::TAccess::ReadOnly);
    EXPECT_EQ(store->ReadLoginHost(), FAddress);
    EXPECT_EQ(store->ReadLoginPassword(FAddress), Password);
}

// Reading what the window remembers writes nothing, not even its key.
TEST_F(CliRememberedTest, NothingRememberedIsAUsageErrorAndCreatesNoKey)
{
    const TCliResult result = RunCli({ { "--host", FAddress, "list" } });
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_NE(result.Err.find("(the KivoAdmin window remembers none)"), std::string::npos)
        << result.Err;
    EXPECT_TRUE(FServer.Commands().empty());
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, ApplicationKey().c_str(), 0, KEY_READ, &key),
        ERROR_SUCCESS);
}

} // namespace
