// SPDX-License-Identifier: MIT
// The operator's window's rules without any toolkit: a recording view, settings in memory with
// a keyring that answers when the test lets it, and the real admin thread against the test
// server. The test's thread is the window thread; it runs what the rules post.
#include "core/SettingNames.h"
#include "core/SettingsStore.h"
#include "support/Loopback.h"
#include "test-server/AdminTestServer.h"
#include "window/ErrorText.h"
#include "window/FormMainRules.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <gtest/gtest.h>
#include <map>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// What the rules showed, as a face would have shown it.
class TRecordingView final : public TFormMainView
{
public:
    std::string Host;
    std::string Password;
    std::map<TMainAction, TActionState> States;
    std::optional<std::size_t> Selected;
    std::vector<std::string> Log;
    std::vector<std::string> Errors;
    std::vector<std::size_t> ChangedCells;
    int Resets = 0;
    bool Changing = false; // between RowsChanging and RowsChanged: the table may not be read
    int AboutShown = 0;
    int Closed = 0;
    std::size_t Top = 0;
    std::string Count;
    std::string Progress;
    std::vector<std::string> Questions;
    bool Answer = false;
    std::chrono::seconds RefreshInterval {};

    std::string HostText() const override { return Host; }
    std::string PasswordText() const override { return Password; }
    void SetHostText(const std::string& text) override { Host = text; }
    void SetPasswordText(const std::string& text) override { Password = text; }
    void ShowActionState(TMainAction action, TActionState state) override
    {
        States[action] = state;
    }
    void RowsChanging() override
    {
        EXPECT_FALSE(Changing);
        Changing = true;
    }
    void RowsChanged() override
    {
        EXPECT_TRUE(Changing);
        Changing = false;
        ++Resets;
        Selected.reset(); // a reset takes the selection with it, as in a list view
    }
    void AvailableChanged(std::size_t row) override { ChangedCells.push_back(row); }
    std::optional<std::size_t> SelectedRow() const override { return Selected; }
    void SelectRow(std::optional<std::size_t> row) override { Selected = row; }
    std::size_t TopRow() const override { return Top; }
    void SetTopRow(std::size_t row) override { Top = row; }
    // The names here are plain ASCII: their letters in lower case are all a fold needs.
    std::string FoldName(std::string_view name) const override
    {
        std::string folded(name);
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return folded;
    }
    void ShowCount(const std::string& text) override { Count = text; }
    void ShowProgress(const std::string& text) override { Progress = text; }
    bool Confirm(const std::string& question) override
    {
        Questions.push_back(question);
        return Answer;
    }
    void SetRefreshTimer(std::chrono::seconds interval) override { RefreshInterval = interval; }
    void AddLogLine(std::string_view text) override { Log.emplace_back(text); }
    void ShowError(const std::string& message) override { Errors.push_back(message); }
    void ShowAbout() override { ++AboutShown; }
    void CloseWindow() override { ++Closed; }
    void Post(std::function<void()> call) override
    {
        const std::lock_guard lock(FMutex);
        FPosted.push_back(std::move(call));
        FWake.notify_all();
    }

    // The window thread's event loop: runs posted calls until done holds.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            std::unique_lock lock(FMutex);
            if (!FWake.wait_until(lock, deadline, [this] { return !FPosted.empty(); }))
                return done();
            std::function<void()> call = std::move(FPosted.front());
            FPosted.pop_front();
            lock.unlock();
            call();
        }
        return true;
    }
    bool Enabled(TMainAction action) { return States[action].Enabled; }

private:
    std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<std::function<void()>> FPosted;
};

// Settings in memory, shared by every store the rules open, with a keyring that holds each
// call until the test opens it, or that does not exist.
struct TMemorySettings
{
    std::mutex Mutex;
    std::condition_variable Changed;
    std::map<std::string, TSettingsValue> Values; // "section/name"
    std::map<std::string, std::string> Keyring; // host -> password
    bool KeyringOpen = true;
    bool KeyringMissing = false;
    bool FailWrites = false;
    int KeyringCalls = 0;

    void SetKeyringOpen(bool open)
    {
        const std::lock_guard lock(Mutex);
        KeyringOpen = open;
        Changed.notify_all();
    }
};

class TMemoryBackend final : public TSettingsBackend
{
public:
    explicit TMemoryBackend(TMemorySettings& settings)
        : FSettings(settings)
    { }
    void OpenApplicationKey() override { }
    void OpenExistingApplicationKey() override { }
    void CreateSection(const std::string&) override { }
    std::optional<TSettingsValue> ReadValue(
        const std::string& section, const std::string& name) override
    {
        const std::lock_guard lock(FSettings.Mutex);
        const auto found = FSettings.Values.find(section + "/" + name);
        if (found == FSettings.Values.end())
            return std::nullopt;
        return found->second;
    }
    void WriteValue(
        const std::string& section, const std::string& name, const TSettingsValue& value) override
    {
        const std::lock_guard lock(FSettings.Mutex);
        if (FSettings.FailWrites)
            throw ESettingsError(SetDataFailedText(name));
        FSettings.Values[section + "/" + name] = value;
    }
    void RemoveValue(const std::string& section, const std::string& name) override
    {
        const std::lock_guard lock(FSettings.Mutex);
        FSettings.Values.erase(section + "/" + name);
    }
    std::string Location() const override { return "memory"; }

private:
    TMemorySettings& FSettings;
};

class TGatedKeyring final : public TSettingsProtector
{
public:
    explicit TGatedKeyring(TMemorySettings& settings)
        : FSettings(settings)
    { }
    std::string Protect(const TSecretRef& ref, const std::string& text) override
    {
        std::unique_lock lock = Wait();
        FSettings.Keyring[ref.Host] = text;
        return "keyring";
    }
    std::string Unprotect(const TSecretRef& ref, const std::string&) override
    {
        std::unique_lock lock = Wait();
        const auto found = FSettings.Keyring.find(ref.Host);
        if (found == FSettings.Keyring.end())
            throw ESettingsError(GetDataFailedText(ref.Name));
        return found->second;
    }
    THeldSecret Held(const TSecretRef& ref) noexcept override
    {
        const std::lock_guard lock(FSettings.Mutex);
        const auto found = FSettings.Keyring.find(ref.Host);
        if (found == FSettings.Keyring.end())
            return { true, std::nullopt };
        return { true, found->second };
    }
    void Restore(const TSecretRef& ref, const THeldSecret& held) noexcept override
    {
        const std::lock_guard lock(FSettings.Mutex);
        if (!held.Known)
            return;
        if (held.Text)
            FSettings.Keyring[ref.Host] = *held.Text;
        else
            FSettings.Keyring.erase(ref.Host);
    }
    void Cancel() noexcept override
    {
        const std::lock_guard lock(FSettings.Mutex);
        FCancelled = true;
        FSettings.Changed.notify_all();
    }

private:
    std::unique_lock<std::mutex> Wait()
    {
        std::unique_lock lock(FSettings.Mutex);
        ++FSettings.KeyringCalls;
        if (FSettings.KeyringMissing)
            throw EProtectorUnavailable("no keyring", "no Secret Service on this desktop");
        FSettings.Changed.wait(lock, [this] { return FSettings.KeyringOpen || FCancelled; });
        if (FCancelled)
            throw ESettingsError("cancelled");
        return lock;
    }

    TMemorySettings& FSettings;
    bool FCancelled = false; // guarded by FSettings.Mutex
};

class FormMainRulesTest : public testing::Test
{
protected:
    TMemorySettings Settings;
    TRecordingView View;
    TAdminTestServer Server { { "", AdminPort, "secret",
        { "news\t3\t1", std::string("caf\xE9\t0\t0"), "jazz\t7\t1" } } };
    std::string Address;
    std::unique_ptr<TFormMainRules> Rules;

    void SetUp() override { Address = StartOnLoopback(Server); }
    void TearDown() override { Rules.reset(); }

    // Creates the window's rules; unless told otherwise, waits until the remembered password
    // has come (or not) and Connect is enabled.
    void Create(bool waitForPassword = true)
    {
        Rules = std::make_unique<TFormMainRules>(View, [this] {
            return std::make_shared<TSettingsStore>(std::make_unique<TMemoryBackend>(Settings),
                std::make_unique<TGatedKeyring>(Settings));
        });
        Rules->FormCreate();
        Rules->UpdateToolbarActions();
        if (waitForPassword) {
            ASSERT_TRUE(View.RunUntil([&] {
                Rules->UpdateToolbarActions();
                return View.Enabled(TMainAction::Connect);
            }));
        }
    }
    void Remember(const std::string& host, const std::string& password)
    {
        TSettingsStore(
            std::make_unique<TMemoryBackend>(Settings), std::make_unique<TGatedKeyring>(Settings))
            .WriteLogin(host, password);
    }
    bool Connected()
    {
        Rules->UpdateToolbarActions();
        // Disconnect is enabled while a Connect is storing too, before there is a thread.
        return Rules->HasAdminThread() && !View.Enabled(TMainAction::Connect)
            && View.Enabled(TMainAction::Disconnect);
    }
    void ConnectWith(const std::string& password)
    {
        View.Host = Address;
        View.Password = password;
        Rules->Run(TMainAction::Connect);
    }
    bool LogEndsWith(const std::string& line)
    {
        return !View.Log.empty() && View.Log.back() == line;
    }
};

TEST_F(FormMainRulesTest, ConnectShowsTheRowsAndDisconnectEndsWithTheLogAndAnEmptyTable)
{
    Create();
    EXPECT_FALSE(View.Enabled(TMainAction::Disconnect));
    EXPECT_FALSE(Rules->Update(TMainAction::Available).Enabled);

    ConnectWith("secret");
    ASSERT_TRUE(View.RunUntil([&] { return Rules->Table().Count() == 3 && Connected(); }));
    EXPECT_EQ(View.Log,
        (std::vector<std::string> {
            "Connected successfully, Authorizing...", "Authorized successfully" }));
    EXPECT_EQ(Rules->Table().Row(1).Name, "caf\xE9");
    // The pair is remembered: the host in the settings, the password with the keyring.
    EXPECT_EQ(Settings.Values[std::string(SettingsSection) + "/" + HostValueName].Data, Address);
    EXPECT_EQ(Settings.Keyring[Address], "secret");

    Rules->Run(TMainAction::Disconnect);
    EXPECT_EQ(View.Log.back(), "Disconnected");
    EXPECT_EQ(Rules->Table().Count(), 0u);
    EXPECT_FALSE(Rules->HasAdminThread());
    Rules->UpdateToolbarActions();
    EXPECT_TRUE(View.Enabled(TMainAction::Connect));
    EXPECT_FALSE(View.Enabled(TMainAction::Disconnect));
}

TEST_F(FormMainRulesTest, AvailableSendsTheRowsBytesOnceFlipsTheCellAndFollowsTheCheckMark)
{
    Create();
    ConnectWith("secret");
    ASSERT_TRUE(View.RunUntil([&] { return Rules->Table().Count() == 3; }));

    for (const std::size_t row : { 0u, 1u }) {
        SCOPED_TRACE(row);
        View.Selected = row;
        const bool wasAvailable = Rules->Table().Row(row).Available;
        EXPECT_EQ(Rules->Update(TMainAction::Available).Checked, wasAvailable);
        const std::size_t sent = Server.Commands().size();
        Rules->Run(TMainAction::Available);
        // A second choice before the thread has sent the first changes nothing.
        Rules->Run(TMainAction::Available);
        EXPECT_EQ(Rules->Table().Row(row).Available, !wasAvailable);
        EXPECT_EQ(View.ChangedCells.back(), row);
        EXPECT_EQ(Rules->Update(TMainAction::Available).Checked, !wasAvailable);

        const std::string name(Rules->Table().Row(row).Name);
        ASSERT_TRUE(View.RunUntil([&] { return LogEndsWith(name + " availability toggled"); }));
        ASSERT_TRUE(Server.WaitForCommands(sent + 1, 10000));
        const auto commands = Server.Commands();
        ASSERT_EQ(commands.size(), sent + 1);
        EXPECT_EQ(commands.back().Kind, TAdminTestServer::TCommand::TKind::Available);
        EXPECT_EQ(commands.back().Argument, name);
        EXPECT_EQ(commands.back().Value, wasAvailable ? 0 : 1);
    }

    View.Selected.reset();
    EXPECT_FALSE(Rules->Update(TMainAction::Available).Enabled);
}

TEST_F(FormMainRulesTest, ThePasswordComesWhenTheKeyringAnswersAndConnectWaitsForIt)
{
    Remember("127.0.0.1", "remembered");
    Settings.SetKeyringOpen(false);
    Create(false);
    // The host at once; the password, and Connect, only once the keyring has answered.
    EXPECT_EQ(View.Host, "127.0.0.1");
    EXPECT_EQ(View.Password, "");
    EXPECT_FALSE(View.Enabled(TMainAction::Connect));

    Settings.SetKeyringOpen(true);
    ASSERT_TRUE(View.RunUntil([&] { return View.Password == "remembered"; }));
    Rules->UpdateToolbarActions();
    EXPECT_TRUE(View.Enabled(TMainAction::Connect));
}

TEST_F(FormMainRulesTest, DisconnectDuringAHeldStoreStartsNoThreadAndKeepsTheOldPair)
{
    Remember("old-host", "old");
    Create();
    EXPECT_EQ(View.Password, "old");
    Settings.SetKeyringOpen(false);
    ConnectWith("secret");
    Rules->UpdateToolbarActions();
    EXPECT_FALSE(View.Enabled(TMainAction::Connect));
    EXPECT_TRUE(View.Enabled(TMainAction::Disconnect));

    Rules->Run(TMainAction::Disconnect);
    Settings.SetKeyringOpen(true);
    View.RunUntil([] { return false; }, 300ms); // a late end would arrive meanwhile
    EXPECT_FALSE(Rules->HasAdminThread());
    EXPECT_TRUE(Server.Commands().empty());
    EXPECT_EQ(Settings.Values[std::string(SettingsSection) + "/" + HostValueName].Data, "old-host");
    Rules->UpdateToolbarActions();
    EXPECT_TRUE(View.Enabled(TMainAction::Connect));
}

TEST_F(FormMainRulesTest, AFailedStoreShowsTheErrorBoxAndStartsNoThread)
{
    Create();
    Settings.FailWrites = true;
    ConnectWith("secret");
    ASSERT_TRUE(View.RunUntil([&] { return !View.Errors.empty(); }));
    EXPECT_EQ(View.Errors, std::vector<std::string> { SetDataFailedText(HostValueName) });
    EXPECT_EQ(ErrorBoxText(View.Errors[0]), SetDataFailedText(HostValueName));
    EXPECT_FALSE(Rules->HasAdminThread());
    EXPECT_TRUE(Server.Commands().empty());
}

TEST_F(FormMainRulesTest, WithoutAKeyringConnectGoesOnAndSaysThePasswordIsNotRemembered)
{
    Settings.KeyringMissing = true;
    Create();
    ConnectWith("secret");
    ASSERT_TRUE(View.RunUntil([&] { return Rules->Table().Count() == 3; }));
    EXPECT_EQ(View.Log[0], "The password is not remembered: no Secret Service on this desktop");
    EXPECT_EQ(View.Log[1], "Connected successfully, Authorizing...");
    EXPECT_TRUE(Settings.Keyring.empty());
}

TEST_F(FormMainRulesTest, ASocketErrorShowsAsItsTwoLinesAndEndsTheThread)
{
    Create();
    Server.Stop();
    ConnectWith("secret");
    ASSERT_TRUE(View.RunUntil([&] { return LogEndsWith("Disconnected"); }));
    ASSERT_EQ(View.Log.size(), 3u);
    EXPECT_EQ(View.Log[0].rfind("Socket Error # ", 0), 0u);
    EXPECT_EQ(View.Log[0].find_first_of("\r\n"), std::string::npos);
    EXPECT_FALSE(View.Log[1].empty());
    Rules->UpdateToolbarActions();
    EXPECT_TRUE(View.Enabled(TMainAction::Connect));
    EXPECT_FALSE(View.Enabled(TMainAction::Disconnect));
}

TEST_F(FormMainRulesTest, ExitAboutAndCloseWhileConnected)
{
    Create();
    Rules->Run(TMainAction::About);
    EXPECT_EQ(View.AboutShown, 1);
    ConnectWith("secret");
    ASSERT_TRUE(View.RunUntil([&] { return Connected(); }));

    Rules->Run(TMainAction::Exit);
    EXPECT_EQ(View.Closed, 1);
    Rules->FormClose();
    EXPECT_EQ(View.Log.back(), "Disconnected");
    EXPECT_FALSE(Rules->HasAdminThread());
    // Nothing posted before the rules went reaches anything after.
    const std::size_t lines = View.Log.size();
    Rules.reset();
    View.RunUntil([] { return false; }, 100ms);
    EXPECT_EQ(View.Log.size(), lines);
}

} // namespace
