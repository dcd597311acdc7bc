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
#include "window/Pictures.h"
#include "window/WindowLayout.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <tuple>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace std::chrono_literals;

// What the rules showed, as a face would have shown it.
class TRecordingView final : public TFormMainView
{
public:
    std::string Host;
    std::string Password;
    std::vector<std::string> RecentHosts;
    std::map<TMainAction, TActionState> States;
    std::optional<std::size_t> Selected;
    std::vector<std::string> Log;
    std::vector<std::string> Errors;
    std::vector<std::size_t> ChangedCells;
    int Resets = 0;
    bool Changing = false; // between RowsChanging and RowsChanged: the table may not be read
    int AboutShown = 0;
    int HistoryShown = 0;
    int Closed = 0;
    std::size_t Top = 0;
    std::string Count;
    std::string Progress;
    std::vector<std::string> Questions;
    bool Answer = true;
    // Runs while a question is open, as a face's event loop runs timers meanwhile.
    std::function<void()> WhileAsked;
    // Runs while an error box is open, as a face's event loop runs timers meanwhile.
    std::function<void()> WhileErrorShown;
    std::chrono::seconds RefreshInterval { 0 };
    mutable std::size_t Folds = 0;
    std::chrono::microseconds FoldTime { 0 }; // what each fold costs the window thread
    std::size_t FoldsBeforeRowsChanged = 0; // in the posted call that changed the rows

    std::string HostText() const override { return Host; }
    std::string PasswordText() const override { return Password; }
    void SetHostText(const std::string& text) override { Host = text; }
    void SetPasswordText(const std::string& text) override { Password = text; }
    void ShowRecentHosts(const std::vector<std::string>& hosts) override { RecentHosts = hosts; }
    void ShowActionState(TMainAction action, TActionState state) override
    {
        States[action] = state;
    }
    void RowsChanging() override
    {
        EXPECT_FALSE(Changing);
        Changing = true;
        FoldsBeforeRowsChanged = Folds - FFoldsBeforeCall;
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
    // Bytes as Latin-1, controls as their pictures, lower-cased, in UTF-8: enough of a face's
    // fold for the names here.
    std::string FoldName(std::string_view name) const override
    {
        ++Folds;
        if (FoldTime.count() > 0)
            std::this_thread::sleep_for(FoldTime);
        std::string folded;
        for (const unsigned char c : name) {
            char32_t u = c < 0x20 ? 0x2400 + c : c;
            if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7))
                u += 0x20;
            if (u < 0x80) {
                folded += char(u);
            } else if (u < 0x800) {
                folded += char(0xC0 | (u >> 6));
                folded += char(0x80 | (u & 0x3F));
            } else {
                folded += char(0xE0 | (u >> 12));
                folded += char(0x80 | ((u >> 6) & 0x3F));
                folded += char(0x80 | (u & 0x3F));
            }
        }
        return folded;
    }
    void ShowCount(const std::string& text) override { Count = text; }
    void ShowProgress(const std::string& text) override { Progress = text; }
    bool Confirm(const std::string& question) override
    {
        Questions.push_back(question);
        if (WhileAsked)
            WhileAsked();
        return Answer;
    }
    void SetRefreshTimer(std::chrono::seconds interval) override { RefreshInterval = interval; }
    void AddLogLine(std::string_view text) override { Log.emplace_back(text); }
    void DropLogHead(std::size_t lines, const std::string& notice) override
    {
        ASSERT_LE(lines, Log.size());
        Log.erase(Log.begin(), Log.begin() + std::ptrdiff_t(lines));
        Log.insert(Log.begin(), notice);
    }
    void ShowError(const std::string& message) override
    {
        Errors.push_back(message);
        if (WhileErrorShown)
            WhileErrorShown();
    }
    void ShowAbout() override { ++AboutShown; }
    void ShowHistory() override { ++HistoryShown; }
    void CloseWindow() override { ++Closed; }
    void Post(std::function<void()> call) override
    {
        const std::lock_guard lock(FMutex);
        FPosted.push_back(std::move(call));
        FWake.notify_all();
    }

    void PostWhenIdle(std::function<void()> call) override
    {
        const std::lock_guard lock(FMutex);
        FIdle.push_back(std::move(call));
    }

    // The window thread's event loop: runs posted calls until done holds; a call posted for
    // when idle once no other waits.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            std::unique_lock lock(FMutex);
            if (!FWake.wait_until(
                    lock, deadline, [this] { return !FPosted.empty() || !FIdle.empty(); }))
                return done();
            auto& queue = FPosted.empty() ? FIdle : FPosted;
            std::function<void()> call = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            FFoldsBeforeCall = Folds;
            const auto start = std::chrono::steady_clock::now();
            call();
            Longest = std::max(Longest, std::chrono::steady_clock::now() - start);
        }
        return true;
    }
    bool Enabled(TMainAction action) { return States[action].Enabled; }
    // The longest posted call run so far: how long the window thread was held at once.
    std::chrono::steady_clock::duration Longest {};

private:
    std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<std::function<void()>> FPosted;
    std::deque<std::function<void()>> FIdle;
    std::size_t FFoldsBeforeCall = 0;
};

// Settings in memory, shared by every store the rules open, with a keyring that holds each
// call until the test opens it, or that does not exist.
struct TMemorySettings
{
    std::mutex Mutex;
    std::condition_variable Changed;
    std::map<std::string, TSettingsValue> Values; // "section/name"
    // "section|host" -> password: the last Connect's, and each recent host's
    std::map<std::string, std::string> Keyring;
    bool KeyringOpen = true;
    bool KeyringMissing = false;
    bool FailWrites = false;
    int KeyringCalls = 0;

    // What a test reads, under the lock: the rules' keyring thread may be writing meanwhile.
    std::string Value(const std::string& key)
    {
        const std::lock_guard lock(Mutex);
        const auto found = Values.find(key);
        return found == Values.end() ? std::string("(none)") : found->second.Data;
    }
    std::string KeyringItem(const std::string& key)
    {
        const std::lock_guard lock(Mutex);
        const auto found = Keyring.find(key);
        return found == Keyring.end() ? std::string("(none)") : found->second;
    }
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
        FSettings.Keyring[Key(ref)] = text;
        return "keyring";
    }
    std::string Unprotect(const TSecretRef& ref, const std::string&) override
    {
        std::unique_lock lock = Wait();
        const auto found = FSettings.Keyring.find(Key(ref));
        if (found == FSettings.Keyring.end())
            throw ESettingsError(GetDataFailedText(ref.Name));
        return found->second;
    }
    THeldSecret Held(const TSecretRef& ref) noexcept override
    {
        const std::lock_guard lock(FSettings.Mutex);
        const auto found = FSettings.Keyring.find(Key(ref));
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
            FSettings.Keyring[Key(ref)] = *held.Text;
        else
            FSettings.Keyring.erase(Key(ref));
    }
    void Forget(const TSecretRef& ref) override
    {
        std::unique_lock lock = Wait();
        FSettings.Keyring.erase(Key(ref));
    }
    static std::string Key(const TSecretRef& ref) { return ref.Section + "|" + ref.Host; }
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

    // The change record of the test's own, never the user's.
    const std::filesystem::path RecordFolder = std::filesystem::temp_directory_path()
        / ("kivo-rules-record-" + std::to_string(std::random_device()()));

    void SetUp() override { Address = StartOnLoopback(Server); }
    void TearDown() override
    {
        Rules.reset();
        std::filesystem::remove_all(RecordFolder);
    }

    // Creates the window's rules; unless told otherwise, waits until the remembered password
    // has come (or not) and Connect is enabled.
    void Create(bool waitForPassword = true)
    {
        Rules = std::make_unique<TFormMainRules>(View, [this] {
            return std::make_shared<TSettingsStore>(std::make_unique<TMemoryBackend>(Settings),
                std::make_unique<TGatedKeyring>(Settings));
        });
        Rules->SetChangeRecord(std::make_unique<TChangeRecord>(RecordFolder, "KivoAdmin", "t"));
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
    // No log line waits for the record any more.
    bool LogSettled() { return !Rules->RecordPending(); }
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
    EXPECT_EQ(Settings.Value(std::string(SettingsSection) + "/" + HostValueName), Address);
    EXPECT_EQ(Settings.KeyringItem(std::string("Settings|") + Address), "secret");

    Rules->Run(TMainAction::Disconnect);
    EXPECT_EQ(View.Log.back(), "Disconnected");
    EXPECT_EQ(Rules->Table().Count(), 0u);
    EXPECT_FALSE(Rules->HasAdminThread());
    Rules->UpdateToolbarActions();
    EXPECT_TRUE(View.Enabled(TMainAction::Connect));
    EXPECT_FALSE(View.Enabled(TMainAction::Disconnect));
}

// A command is a row of the table and a handler: one added beside the program's own runs as they
// do, its rule deciding first.
TEST_F(FormMainRulesTest, ACommandAddedToTheTableRunsThroughItsRuleLikeTheProgramsOwn)
{
    Create();
    const auto ping = TMainAction(int(TMainAction::FirstAdded) + 1);
    bool enabled = false;
    int pinged = 0;
    Rules->AddCommand({ .Action = ping,
        .Name = "Ping",
        .Caption = "&Ping",
        .FunctionKey = 9,
        .Menu = TMenu::Help,
        .Update =
            [&] {
                return TActionState { enabled, true };
            },
        .Execute = [&] { ++pinged; } });
    ASSERT_NE(Rules->CommandOf(ping), nullptr);
    EXPECT_EQ(MenuEntryText(*Rules->CommandOf(ping)), "&Ping\tF9");
    Rules->Run(ping);
    EXPECT_EQ(pinged, 0);
    EXPECT_FALSE(View.Enabled(ping));
    enabled = true;
    Rules->Run(ping);
    EXPECT_EQ(pinged, 1);
    EXPECT_TRUE(View.States[ping].Checked);
    // Going idle runs the rules of what shows outside an open menu (the buttons, and the menu
    // bar's entries, whose keys run any time), but not the context menu's: they follow the
    // selected row as it opens.
    View.States.clear();
    enabled = false;
    Rules->UpdateToolbarActions();
    ASSERT_TRUE(View.States.count(ping));
    EXPECT_FALSE(View.Enabled(ping));
    for (const TMainAction action : { TMainAction::Connect, TMainAction::Disconnect,
             TMainAction::Refresh, TMainAction::CancelChanges, TMainAction::ForgetHost })
        EXPECT_TRUE(View.States.count(action)) << int(action);
    for (const TMainAction action : { TMainAction::Available, TMainAction::SetShownAvailable })
        EXPECT_FALSE(View.States.count(action)) << int(action);
    // The program's own commands are rows of the same table.
    Rules->Run(TMainAction::History);
    Rules->Run(TMainAction::About);
    EXPECT_EQ(View.HistoryShown, 1);
    EXPECT_EQ(View.AboutShown, 1);
}

// Each picture a command names is rendered, square, at the toolbar's 16 pixels and larger, with
// its disc's middle opaque; every rendered picture is named by some command.
TEST_F(FormMainRulesTest, EveryToolbarPictureTheTableNamesIsRendered)
{
    Create(false);
    std::vector<bool> named(Pictures::Toolbar.size());
    for (const TCommand& command : Rules->Commands()) {
        if (command.Picture < 0)
            continue;
        ASSERT_LT(std::size_t(command.Picture), Pictures::Toolbar.size()) << command.Name;
        named[std::size_t(command.Picture)] = true;
        for (const int size : { 16, 24, 32 }) {
            const Pictures::TImage picture = Pictures::ToolbarPicture(command.Picture, size);
            ASSERT_NE(picture.Pixels, nullptr) << command.Name;
            EXPECT_EQ(picture.Width, size) << command.Name;
            EXPECT_EQ(picture.Height, size) << command.Name;
            EXPECT_EQ(picture.Pixels[size / 2 * size + size / 4] >> 24, 0xFFu) << command.Name;
        }
    }
    EXPECT_EQ(named, std::vector<bool>(Pictures::Toolbar.size(), true));
}

// A size with no rendering of its own takes the largest below it; below the smallest, the
// smallest. An index beyond the pictures has none.
TEST(PicturesTest, ASizeWithoutARenderingTakesTheOneBelow)
{
    const struct
    {
        int Asked, Given;
    } cases[]
        = { { 16, 16 }, { 18, 16 }, { 20, 20 }, { 30, 28 }, { 48, 48 }, { 96, 48 }, { 8, 16 } };
    for (const auto& c : cases)
        EXPECT_EQ(Pictures::ToolbarPicture(0, c.Asked).Width, c.Given) << c.Asked;
    EXPECT_EQ(Pictures::ToolbarPicture(int(Pictures::Toolbar.size()), 16).Pixels, nullptr);
    EXPECT_EQ(Pictures::ToolbarPicture(-1, 16).Pixels, nullptr);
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

// What waits for the start-up read (the face's showing of its window) runs once: when the read
// is over, or when the face's wait is over first, the password still coming into its field.
TEST_F(FormMainRulesTest, WhatWaitsForTheStartUpReadRunsOnceWhicheverComesFirst)
{
    Remember("127.0.0.1", "remembered");
    Settings.SetKeyringOpen(false);
    Create(false);
    int shown = 0;
    Rules->WhenStartReadEnds([&] { ++shown; });
    EXPECT_EQ(shown, 0);
    Rules->StartReadWaitOver();
    EXPECT_EQ(shown, 1);
    Settings.SetKeyringOpen(true);
    ASSERT_TRUE(View.RunUntil([&] { return View.Password == "remembered"; }));
    Rules->StartReadWaitOver();
    EXPECT_EQ(shown, 1);

    // The read over first: at once when asked afterwards, and the wait's end adds nothing.
    Rules.reset();
    Create(true);
    Rules->WhenStartReadEnds([&] { ++shown; });
    EXPECT_EQ(shown, 2);
    Rules->StartReadWaitOver();
    EXPECT_EQ(shown, 2);
}

// The start-up read's error box is open when the face's wait ends: the window still waits
// for the box to close, and never comes under it.
TEST_F(FormMainRulesTest, TheWaitEndingWhileTheStartUpReadsErrorBoxIsOpenShowsNothingUnderIt)
{
    Remember("127.0.0.1", "remembered");
    Settings.Keyring.clear(); // the value names an item the keyring does not have
    Settings.SetKeyringOpen(false);
    Create(false);
    int shown = 0;
    int shownWhileBoxOpen = -1;
    Rules->WhenStartReadEnds([&] { ++shown; });
    View.WhileErrorShown = [&] {
        Rules->StartReadWaitOver();
        shownWhileBoxOpen = shown;
    };
    Settings.SetKeyringOpen(true);
    ASSERT_TRUE(View.RunUntil([&] { return !View.Errors.empty(); }));
    EXPECT_EQ(shownWhileBoxOpen, 0);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(View.Password, "");
}

TEST_F(FormMainRulesTest, ARememberedPasswordNeverLandsBesideAnotherHost)
{
    Remember("127.0.0.1", "remembered");
    Settings.SetKeyringOpen(false);
    Create(false);
    View.Host = "typed.example"; // the operator types another host before the keyring answers
    Settings.SetKeyringOpen(true);
    ASSERT_TRUE(View.RunUntil([&] {
        Rules->UpdateToolbarActions();
        return View.Enabled(TMainAction::Connect);
    }));
    EXPECT_EQ(View.Password, "");
}

// A password the program filled in belongs to its host: typed over, the host takes it nowhere,
// whether the face told the rules of the edit or Connect is the first they hear of it.
TEST_F(FormMainRulesTest, APasswordFilledInForOneHostNeverGoesToAnother)
{
    // The other server takes the same password, so it would accept it if it were handed over.
    TAdminTestServer other { { "", AdminPort, "secret", { "talk\t1\t1" } } };
    const std::string otherAddress = StartOnLoopback(other);
    for (const bool faceTold : { true, false }) {
        SCOPED_TRACE(faceTold ? "host edit reported" : "host edit not reported");
        Remember(Address, "secret");
        Create();
        ASSERT_EQ(View.Password, "secret");
        View.Host = otherAddress;
        if (faceTold) {
            Rules->HostEdited();
            EXPECT_EQ(View.Password, "");
        }
        const std::size_t received = other.Commands().size();
        View.Log.clear();
        Rules->Run(TMainAction::Connect);
        ASSERT_TRUE(View.RunUntil([&] { return LogEndsWith("Disconnected"); }));
        ASSERT_EQ(other.Commands().size(), received + 1);
        EXPECT_EQ(other.Commands().back().Kind, TAdminTestServer::TCommand::TKind::Password);
        EXPECT_FALSE(other.Commands().back().Accepted);
        EXPECT_NE(Settings.KeyringItem("Settings|" + otherAddress), "secret");
        EXPECT_EQ(Settings.KeyringItem("RecentHosts|" + otherAddress), "(none)");
        Rules.reset();
    }
}

// Typing a host brings the password remembered for that very text, and no other; what the
// operator typed into the password field stays whatever host is typed after it.
TEST_F(FormMainRulesTest, TheHostFieldBringsItsOwnPasswordAndKeepsATypedOne)
{
    Remember(Address, "secret");
    TSettingsStore(
        std::make_unique<TMemoryBackend>(Settings), std::make_unique<TGatedKeyring>(Settings))
        .RememberHost("recent.example", "recent");
    Create();
    ASSERT_EQ(View.Password, "secret");
    const auto type = [&](const std::string& host) {
        View.Host = host;
        Rules->HostEdited();
    };

    type("recent.exampl");
    EXPECT_EQ(View.Password, "");
    type("recent.example");
    ASSERT_TRUE(View.RunUntil([&] { return View.Password == "recent"; }));
    type(Address); // the last Connect's host
    EXPECT_EQ(View.Password, "");
    ASSERT_TRUE(View.RunUntil([&] { return View.Password == "secret"; }));

    View.Password = "typed";
    Rules->PasswordEdited();
    type("recent.example");
    View.RunUntil([] { return false; }, 200ms); // a read would end meanwhile
    EXPECT_EQ(View.Password, "typed");
    EXPECT_TRUE(View.Errors.empty());
}

// Forget covers the session under way: the server's OK after it puts nothing back.
TEST_F(FormMainRulesTest, ForgetDuringAuthorizingStaysForgotten)
{
    Create();
    ConnectWith("secret");
    ASSERT_TRUE(
        View.RunUntil([&] { return LogEndsWith("Connected successfully, Authorizing..."); }));
    // The thread waits for this thread to take its next status: the OK has not been shown.
    Rules->Run(TMainAction::ForgetHost);
    ASSERT_TRUE(View.RunUntil([&] { return Rules->Table().Count() == 3; }));
    View.RunUntil([] { return false; }, 300ms); // a late remembering would end meanwhile
    EXPECT_TRUE(View.RecentHosts.empty());
    EXPECT_EQ(Settings.KeyringItem("RecentHosts|" + Address), "(none)");
    EXPECT_EQ(Settings.KeyringItem("Settings|" + Address), "(none)");
    EXPECT_EQ(Settings.Value(std::string(SettingsSection) + "/" + HostValueName), "(none)");
}

// Giving a keyring read up leaves the one that replaced it alone.
TEST_F(FormMainRulesTest, ASecondDropDownChoiceWhileTheKeyringIsSlowBringsItsPassword)
{
    for (const auto& [host, password] :
        { std::pair { "a.example", "first" }, std::pair { "b.example", "second" } })
        TSettingsStore(
            std::make_unique<TMemoryBackend>(Settings), std::make_unique<TGatedKeyring>(Settings))
            .RememberHost(host, password);
    Create();
    Settings.SetKeyringOpen(false);
    View.Host = "a.example";
    Rules->RecentHostChosen();
    View.Host = "b.example";
    Rules->RecentHostChosen();
    Settings.SetKeyringOpen(true);
    ASSERT_TRUE(View.RunUntil([&] {
        Rules->UpdateToolbarActions();
        return View.Enabled(TMainAction::Connect);
    }));
    EXPECT_EQ(View.Password, "second");
    EXPECT_TRUE(View.Errors.empty());
}

// A task given up while it waits in the keyring spends its store; the task queued behind it on
// the same store still runs, on the same settings opened afresh.
TEST(SettingsTaskTest, GivingOneUpLeavesTheNextOnTheSameStoreAlone)
{
    TMemorySettings settings;
    const auto open = [&settings] {
        return std::make_shared<TSettingsStore>(
            std::make_unique<TMemoryBackend>(settings), std::make_unique<TGatedKeyring>(settings));
    };
    open()->RememberHost("a.example", "first");
    TRecordingView view;
    TWorkThread thread;
    const auto post = [&view](std::function<void()> call) { view.Post(std::move(call)); };
    const std::shared_ptr<TSettingsStore> store = open();
    settings.SetKeyringOpen(false);

    bool firstEnded = false;
    TSettingsTask first(
        thread, post, store, open, [](TSettingsStore& s) { s.ReadRecentHostPassword("a.example"); },
        [&](std::exception_ptr) { firstEnded = true; });
    // The first waits in the keyring before the second is queued behind it.
    for (int wait = 0; wait < 1000; ++wait) {
        {
            const std::lock_guard lock(settings.Mutex);
            if (settings.KeyringCalls > 0)
                break;
        }
        std::this_thread::sleep_for(10ms);
    }
    std::string read;
    std::exception_ptr secondFailure;
    bool secondEnded = false;
    TSettingsTask second(
        thread, post, store, open,
        [&read](TSettingsStore& s) { read = s.ReadRecentHostPassword("a.example"); },
        [&](std::exception_ptr failure) {
            secondFailure = failure;
            secondEnded = true;
        });
    first.Cancel();
    settings.SetKeyringOpen(true);
    ASSERT_TRUE(view.RunUntil([&] { return secondEnded; }));
    EXPECT_FALSE(secondFailure);
    EXPECT_EQ(read, "first");
    EXPECT_FALSE(firstEnded);
}

// The drop-down lists the hosts the server took the password of, newest first; picking one
// brings the password that worked there, and a host can be forgotten with its password.
TEST_F(FormMainRulesTest, RecentHostsFollowAcceptedPasswordsBringThemBackAndCanBeForgotten)
{
    TAdminTestServer second { { "", AdminPort, "other", { "talk\t1\t1" } } };
    const std::string secondAddress = StartOnLoopback(second);
    Create();
    EXPECT_TRUE(View.RecentHosts.empty());
    const auto connectAndEnd = [&](const std::string& host, const std::string& password) {
        View.Host = host;
        View.Password = password;
        View.Log.clear();
        Rules->Run(TMainAction::Connect);
        EXPECT_TRUE(View.RunUntil(
            [&] { return LogEndsWith("Authorized successfully") || LogEndsWith("Disconnected"); }));
        Rules->Run(TMainAction::Disconnect);
        EXPECT_TRUE(View.RunUntil([&] {
            Rules->UpdateToolbarActions();
            return View.Enabled(TMainAction::Connect);
        }));
    };
    connectAndEnd(Address, "secret");
    EXPECT_TRUE(View.RunUntil([&] { return View.RecentHosts == std::vector { Address }; }));
    connectAndEnd(secondAddress, "other");
    EXPECT_TRUE(View.RunUntil([&] {
        return View.RecentHosts == std::vector { secondAddress, Address };
    }));
    // A password the server refuses changes nothing in the list, nor what it keeps.
    connectAndEnd(Address, "wrong");
    EXPECT_EQ(View.Log.back(), "Disconnected");
    EXPECT_EQ(View.RecentHosts, (std::vector { secondAddress, Address }));

    View.Host = Address;
    View.Password = "typed";
    Rules->RecentHostChosen();
    EXPECT_EQ(View.Password, "");
    ASSERT_TRUE(View.RunUntil([&] { return View.Password == "secret"; }));

    View.Host = secondAddress;
    View.Answer = false;
    Rules->Run(TMainAction::ForgetHost);
    ASSERT_EQ(View.Questions.size(), 1u);
    EXPECT_EQ(View.Questions[0],
        "Forget the host \"" + secondAddress + "\" and the password remembered with it?");
    View.Answer = true;
    View.Password = "other";
    Rules->Run(TMainAction::ForgetHost);
    ASSERT_TRUE(View.RunUntil([&] { return View.RecentHosts == std::vector { Address }; }));
    EXPECT_EQ(View.Password, "");
    EXPECT_EQ(Settings.KeyringItem("RecentHosts|" + secondAddress), "(none)");
    EXPECT_EQ(Settings.KeyringItem("Settings|" + secondAddress), "(none)");

    // The next start shows the list as it was left.
    Rules.reset();
    View.RecentHosts.clear();
    Create();
    EXPECT_EQ(View.RecentHosts, (std::vector { Address }));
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
    EXPECT_EQ(Settings.Value(std::string(SettingsSection) + "/" + HostValueName), "old-host");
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
    // The host is listed all the same, without a password.
    ASSERT_TRUE(View.RunUntil([&] { return View.RecentHosts == std::vector { Address }; }));
    const std::lock_guard lock(Settings.Mutex);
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

// The names the rules show, in order.
std::vector<std::string> ShownNames(const TFormMainRules& rules)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < rules.Shown().Count(); ++i)
        names.emplace_back(rules.Shown().Row(i).Name);
    return names;
}

class FormMainListTest : public FormMainRulesTest
{
protected:
    void ConnectTo(std::vector<std::string> records, bool ignoreAvailable = false)
    {
        Server.Stop();
        Other = std::make_unique<TAdminTestServer>(TAdminTestServer::TOptions {
            "", AdminPort, "secret", std::move(records), ignoreAvailable });
        Address = StartOnLoopback(*Other);
        Create();
        Rules->UpdateToolbarActions();
        EXPECT_FALSE(View.Enabled(TMainAction::Refresh));
        ConnectWith("secret");
        ASSERT_TRUE(View.RunUntil([&] { return Connected() && Rules->Table().Count() > 0; }));
    }
    // The filter's text as a face hands it over: folded as names are.
    void Filter(const std::string& text) { Rules->FilterEdited(View.FoldName(text)); }
    std::vector<TAdminTestServer::TCommand> Sent() const
    {
        std::vector<TAdminTestServer::TCommand> sent;
        for (const auto& command : Other->Commands())
            if (command.Kind == TAdminTestServer::TCommand::TKind::Available)
                sent.push_back(command);
        return sent;
    }

    // What the record holds: stream, value asked for, outcome, reason.
    std::vector<std::tuple<std::string, bool, TChangeOutcome, std::string>> Recorded()
    {
        EXPECT_TRUE(View.RunUntil([&] { return LogSettled(); }));
        std::vector<std::tuple<std::string, bool, TChangeOutcome, std::string>> entries;
        for (const TChangeEntry& entry : TChangeRecord(RecordFolder, "", "").ReadAll()) {
            EXPECT_EQ(entry.Host, Address);
            entries.emplace_back(entry.Stream, entry.Available, entry.Outcome, entry.Reason);
        }
        return entries;
    }
    std::unique_ptr<TAdminTestServer> Other;
};

TEST_F(FormMainListTest, TheFilterShowsMatchingRowsInOrderKeepsTheSelectionAndActsOnTheShownRow)
{
    ConnectTo({ "news\t3\t1", std::string("Caf\xC9 Noir\t0\t0"), "Jazz Lounge\t7\t1",
        "NEWSROOM\t1\t1", std::string("line\x1Bnews\t2\t1") });
    EXPECT_EQ(View.Count, "5 of 5 streams");

    // Case-insensitive on the name as shown: other case, a byte of the code page, a control.
    const struct
    {
        std::string Text;
        std::vector<std::string> Names;
    } cases[] = {
        { "NeWs", { "news", "NEWSROOM", "line\x1Bnews" } },
        { "CAF\xC9", { std::string("Caf\xC9 Noir") } },
        { "\x1BN", { "line\x1Bnews" } },
        { "LOUNGE", { "Jazz Lounge" } },
        { "nothing", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        Filter(c.Text);
        ASSERT_TRUE(View.RunUntil([&] { return ShownNames(*Rules) == c.Names; }));
        EXPECT_EQ(View.Count, std::to_string(c.Names.size()) + " of 5 streams");
    }

    Filter("news");
    View.Selected = 1; // NEWSROOM
    Filter("newsr");
    ASSERT_EQ(ShownNames(*Rules), std::vector<std::string> { "NEWSROOM" });
    EXPECT_EQ(View.Selected, 0u);

    // The shown row's own bytes go out, and its cell changes where it shows.
    Rules->Run(TMainAction::Available);
    EXPECT_EQ(Rules->Shown().AvailableText(0), "No");
    ASSERT_TRUE(View.RunUntil([&] { return LogEndsWith("NEWSROOM availability toggled"); }));
    ASSERT_TRUE(Other->WaitForCommands(3, 10000)); // the password, the list, the change
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].Argument, "NEWSROOM");
    EXPECT_EQ(Sent()[0].Value, 0);

    Filter("");
    EXPECT_EQ(ShownNames(*Rules).size(), 5u);
    EXPECT_EQ(ShownNames(*Rules)[0], "news");
    EXPECT_EQ(View.Selected, 3u);
    EXPECT_EQ(View.Count, "5 of 5 streams");
}

TEST_F(FormMainListTest, ALargeTableIsFilteredInSlicesAndOnlyTheLastTextCounts)
{
    ConnectTo(TAdminTestServer::GenerateRecords(300000));
    Filter("1");
    Filter("12");
    Filter("123");
    // Nothing is shown until the last text is worked out.
    EXPECT_EQ(Rules->Shown().Count(), 300000u);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < Rules->Table().Count(); ++i)
        if (Rules->Table().Row(i).Name.find("123") != std::string_view::npos)
            expected.emplace_back(Rules->Table().Row(i).Name);
    ASSERT_FALSE(expected.empty());
    ASSERT_TRUE(View.RunUntil([&] { return Rules->Shown().Count() != 300000u; }));
    EXPECT_EQ(ShownNames(*Rules), expected);
    EXPECT_EQ(View.Resets, 2); // the list, then the one filtered view
}

TEST_F(FormMainListTest, ASliceOfLongNamesEndsOnTimeRatherThanAfterSoManyRows)
{
    // Names as long as a line may carry, each through a fold that takes a millisecond.
    constexpr std::size_t NameBytes = 16000;
    constexpr std::size_t Rows = 64;
    std::vector<std::string> records;
    for (std::size_t i = 0; i < Rows; ++i)
        records.push_back(
            "\xE9" + std::string(NameBytes - 3, 'a') + std::to_string(10 + i) + "\t1\t1");
    ConnectTo(records);
    const std::string text = View.FoldName("b");
    View.FoldTime = 1ms;
    View.Folds = 0;
    Rules->FilterEdited(text);
    // The first slice reads the clock after each 64 KiB of names, and is past its time by then.
    EXPECT_LE(View.Folds, 64 * 1024 / NameBytes + 1);
    ASSERT_TRUE(View.RunUntil([&] { return Rules->Shown().Filtered(); }));
    EXPECT_EQ(View.Folds, Rows);
    EXPECT_EQ(Rules->Shown().Count(), 0u);
    // The last slice, a later one, took more than half its time: the rows changed in a call after
    // it.
    EXPECT_EQ(View.FoldsBeforeRowsChanged, 0u);
}

TEST_F(FormMainListTest, WhatWaitsWhenASliceEndsRunsBeforeTheNextSlice)
{
    std::vector<std::string> records;
    for (std::size_t i = 0; i < 64; ++i)
        records.push_back("\xE9" + std::string(16000, 'a') + std::to_string(i) + "\t1\t1");
    ConnectTo(records);
    const std::string text = View.FoldName("b");
    View.FoldTime = 1ms;
    Rules->FilterEdited(text);
    const std::size_t firstSlice = View.Folds;
    // A key pressed during the first slice, as the face's event loop would deliver it.
    std::optional<std::size_t> foldsWhenRun;
    View.Post([&] { foldsWhenRun = View.Folds; });
    ASSERT_TRUE(View.RunUntil([&] { return Rules->Shown().Filtered(); }));
    EXPECT_EQ(foldsWhenRun, firstSlice);
    EXPECT_LT(firstSlice, records.size());
}

// A server that does as told, and one that ignores the change.
class FormMainRefreshTest : public FormMainListTest, public testing::WithParamInterface<bool>
{
};

INSTANTIATE_TEST_SUITE_P(Server, FormMainRefreshTest, testing::Values(false, true),
    [](const auto& info) { return info.param ? "Ignoring" : "Obeying"; });

TEST_P(FormMainRefreshTest, RefreshKeepsTheRowsUntilTheNewListThenMarksWhatTheServerContradicts)
{
    const bool ignoring = GetParam();
    {
        ConnectTo({ "news\t3\t1", "jazz\t7\t1", "talk\t1\t1" }, ignoring);
        Filter("a"); // jazz, talk
        ASSERT_TRUE(View.RunUntil([&] { return Rules->Shown().Count() == 2; }));
        View.Selected = 1; // talk
        View.Top = 1;
        Rules->Run(TMainAction::Available);
        ASSERT_TRUE(View.RunUntil([&] { return LogEndsWith("talk availability toggled"); }));

        Rules->UpdateToolbarActions();
        ASSERT_TRUE(View.Enabled(TMainAction::Refresh));
        Rules->Run(TMainAction::Refresh);
        // The old rows stay, marked with their time, until the new list is in.
        EXPECT_EQ(Rules->Shown().Count(), 2u);
        EXPECT_NE(View.Count.find("2 of 3 streams, as of "), std::string::npos) << View.Count;
        ASSERT_TRUE(View.RunUntil([&] { return View.Count == "2 of 3 streams"; }));

        EXPECT_EQ(ShownNames(*Rules), (std::vector<std::string> { "jazz", "talk" }));
        EXPECT_EQ(View.Selected, 1u);
        EXPECT_EQ(View.Top, 1u);
        const auto contradicted = std::count(View.Log.begin(), View.Log.end(),
            "talk availability is Yes after the refresh, not No as set");
        EXPECT_EQ(Rules->Shown().AvailableText(1), ignoring ? "Yes (set No)" : "No");
        EXPECT_EQ(contradicted, ignoring ? 1 : 0);
        // The server saw two whole conversations, the change in the first.
        int lists = 0;
        for (const auto& command : Other->Commands())
            lists += command.Kind == TAdminTestServer::TCommand::TKind::ListGames;
        EXPECT_EQ(lists, 2);

        // The record: the change sent, then what the Refresh found of it.
        EXPECT_EQ(Recorded(),
            (std::vector<std::tuple<std::string, bool, TChangeOutcome, std::string>> {
                { "talk", false, TChangeOutcome::Sent, "" },
                { "talk", false,
                    ignoring ? TChangeOutcome::Contradicted : TChangeOutcome::Confirmed, "" } }));

        // Setting it again takes the mark away.
        if (ignoring) {
            Rules->Run(TMainAction::Available);
            EXPECT_EQ(Rules->Shown().AvailableText(1), "No");
        }
    }
}

TEST_F(FormMainListTest, AutomaticRefreshIsOffUntilTurnedOnAndSkipsAPendingChange)
{
    ConnectTo({ "news\t3\t1" });
    EXPECT_EQ(View.RefreshInterval, std::chrono::seconds(0));
    Rules->Run(TMainAction::AutoRefresh);
    EXPECT_GE(View.RefreshInterval, std::chrono::seconds(10));
    EXPECT_TRUE(View.States[TMainAction::AutoRefresh].Checked);

    View.Selected = 0;
    Rules->Run(TMainAction::Available); // pending for up to a poll
    const std::size_t commands = Other->Commands().size();
    Rules->RefreshTimerFired();
    EXPECT_TRUE(Rules->HasAdminThread());
    ASSERT_TRUE(View.RunUntil([&] { return LogEndsWith("news availability toggled"); }));
    ASSERT_TRUE(Other->WaitForCommands(commands + 1, 10000));
    EXPECT_EQ(Other->Commands().size(), commands + 1); // only the change, no new conversation

    View.RunUntil([] { return false; }, 200ms); // the thread lowers the flag after its report
    Rules->RefreshTimerFired();
    // The same conversation again: the password, the list.
    ASSERT_TRUE(View.RunUntil([&] { return Other->Commands().size() == commands + 3; }));
    Rules->Run(TMainAction::AutoRefresh);
    EXPECT_EQ(View.RefreshInterval, std::chrono::seconds(0));
}

// A toggle goes out, is refused up front, or is reported as not sent: never lost in silence.
TEST_F(FormMainListTest, AToggleThatCannotGoOutIsRefusedOrReportedNotSent)
{
    ConnectTo({ "news\t3\t1", "jazz\t7\t1" });
    // While a Refresh's new conversation is on its way, its list would take the change's place.
    Rules->Run(TMainAction::Refresh);
    View.Selected = 0;
    EXPECT_FALSE(Rules->Update(TMainAction::Available).Enabled);
    Rules->Run(TMainAction::Available);
    EXPECT_EQ(Rules->Table().Row(0).Available, true);
    ASSERT_TRUE(View.RunUntil([&] { return View.Count == "2 of 2 streams"; }));

    // The server goes: the change under way is not sent, and one asked for after the
    // conversation ended is said to be not sent too, its cell left as the server had it.
    Other->Stop();
    View.Selected = 0;
    Rules->Run(TMainAction::Available);
    ASSERT_TRUE(View.RunUntil([&] { return LogEndsWith("Disconnected"); }));
    View.Selected = 1;
    ASSERT_TRUE(Rules->Update(TMainAction::Available).Enabled);
    Rules->Run(TMainAction::Available);
    EXPECT_EQ(View.Log.back(), "jazz availability not sent: Not connected");
    EXPECT_EQ(Rules->Table().Row(1).Available, true);
    const auto recorded = Recorded();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(std::get<0>(recorded[0]), "news");
    EXPECT_EQ(std::get<2>(recorded[0]), TChangeOutcome::NotSent);
    EXPECT_EQ(recorded[1],
        std::make_tuple(
            std::string("jazz"), false, TChangeOutcome::NotSent, std::string("Not connected")));

    // After a Refresh that found no server, the rows are of a conversation that is gone.
    Rules->Run(TMainAction::Refresh);
    ASSERT_TRUE(View.RunUntil([&] { return LogEndsWith("Disconnected"); }));
    View.Selected = 0;
    EXPECT_FALSE(Rules->Update(TMainAction::Available).Enabled);
}

// The automatic Refresh waits while the operator is asked about a change of the shown streams,
// so the change confirmed goes out on the conversation it was asked on.
TEST_F(FormMainListTest, AutomaticRefreshWaitsForTheQuestionOfAChangeOfManyStreams)
{
    ConnectTo({ "news\t3\t1", "jazz\t7\t1" });
    Rules->Run(TMainAction::AutoRefresh);
    int fired = 0;
    View.WhileAsked = [&] {
        Rules->RefreshTimerFired();
        ++fired;
    };
    Rules->Run(TMainAction::SetShownUnavailable);
    EXPECT_EQ(fired, 1);
    ASSERT_TRUE(View.RunUntil([&] { return LogEndsWith("Change of 2 streams done: 2 sent"); }));
    EXPECT_EQ(Sent().size(), 2u);
}

TEST_F(FormMainListTest, TheShownStreamsChangeOneAtATimeAfterConfirmingAndCanBeCancelled)
{
    ConnectTo({ "news\t3\t1", "jazz\t7\t1", "talk\t1\t0", "java\t1\t1", "opera\t1\t1" });
    Filter("a"); // jazz, talk, java, opera
    ASSERT_TRUE(View.RunUntil([&] { return Rules->Shown().Count() == 4; }));

    View.Answer = false;
    Rules->Run(TMainAction::SetShownUnavailable);
    EXPECT_EQ(View.Questions.back(), "Set Available to \"No\" for the 4 shown streams?");
    EXPECT_EQ(View.Progress, "");

    View.Answer = true;
    Rules->Run(TMainAction::SetShownUnavailable);
    EXPECT_EQ(View.Progress, "0 of 4 sent");
    EXPECT_FALSE(Rules->Update(TMainAction::Available).Enabled);
    ASSERT_TRUE(View.RunUntil([&] { return View.Progress == "2 of 4 sent"; }));
    Rules->Run(TMainAction::CancelChanges);
    ASSERT_TRUE(View.RunUntil([&] { return View.Progress.empty() && LogSettled(); }));
    // What was on its way when cancelled still went; nothing after it. The server has each
    // change the log reports (the password and the list came first).
    const auto toggled = [&] {
        return std::size_t(std::count_if(View.Log.begin(), View.Log.end(),
            [](const std::string& line) { return line.ends_with(" availability toggled"); }));
    };
    ASSERT_TRUE(Other->WaitForCommands(2 + toggled(), 10000));
    const std::vector<TAdminTestServer::TCommand> sent = Sent();
    ASSERT_GE(sent.size(), 2u);
    ASSERT_LE(sent.size(), 3u);
    const std::vector<std::string> names = { "jazz", "talk", "java", "opera" };
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].Argument, names[i]);
        EXPECT_EQ(sent[i].Value, 0);
    }
    std::string unsent;
    for (std::size_t i = sent.size(); i < names.size(); ++i)
        unsent += (unsent.empty() ? " " : ", ") + names[i];
    EXPECT_EQ(View.Log.back(),
        "Change of 4 streams cancelled after " + std::to_string(sent.size())
            + "; not sent:" + unsent);

    // The rest, all the way: each cell shows "No", the log says all went.
    Rules->Run(TMainAction::SetShownUnavailable);
    ASSERT_TRUE(View.RunUntil([&] { return View.Progress.empty() && LogSettled(); }, 20s));
    EXPECT_EQ(View.Log.back(), "Change of 4 streams done: 4 sent");
    ASSERT_TRUE(Other->WaitForCommands(2 + toggled(), 10000));
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(Rules->Shown().AvailableText(i), "No");
    EXPECT_EQ(Sent().size(), sent.size() + 4);
}

TEST_F(FormMainListTest, ARecordThatCannotBeWrittenIsOneLogLineAndTheChangeStillGoes)
{
    ConnectTo({ "news\t3\t1", "jazz\t7\t1" });
    // A file where the record's folder should be.
    std::filesystem::create_directories(RecordFolder.parent_path());
    std::ofstream(RecordFolder) << "not a folder";
    View.Selected = 1;
    Rules->Run(TMainAction::Available);
    ASSERT_TRUE(View.RunUntil([&] { return LogEndsWith("jazz availability toggled"); }));
    ASSERT_TRUE(Other->WaitForCommands(3, 10000));
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].Argument, "jazz");
    const auto failures
        = std::count_if(View.Log.begin(), View.Log.end(), [&](const std::string& line) {
              return line.starts_with("The change record ")
                  && line.find(RecordFolder.string()) != std::string::npos;
          });
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(View.Errors.empty());
    std::filesystem::remove(RecordFolder);
}

#ifndef _WIN32
// Another program holds the record's lock: the window thread goes on, the change goes out, and
// its status reaches the log only once its entry is on disk.
TEST_F(FormMainListTest, ABusyRecordHoldsNeitherTheWindowNorTheChangeAndTheLogWaitsForIt)
{
    ConnectTo({ "news\t3\t1" });
    ASSERT_EQ(::mkdir(RecordFolder.c_str(), 0700), 0);
    const int held = ::open(
        (RecordFolder / TChangeRecord::FileName).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Let go in any case, so a window thread stuck on the lock fails the test, not hangs it.
    std::mutex mutex;
    std::condition_variable letGo;
    bool release = false;
    std::thread holder([&] {
        std::unique_lock lock(mutex);
        letGo.wait_for(lock, 3s, [&] { return release; });
        ::flock(held, LOCK_UN);
    });
    const auto letGoNow = [&] {
        {
            const std::lock_guard lock(mutex);
            release = true;
        }
        letGo.notify_all();
        holder.join();
    };

    View.Longest = {};
    View.Selected = 0;
    Rules->Run(TMainAction::Available);
    const bool changeWent = Other->WaitForCommands(3, 10000);
    View.RunUntil([] { return false; }, 500ms);
    const bool shownWhileBusy = LogEndsWith("news availability toggled");
    letGoNow();
    ::close(held);
    EXPECT_TRUE(changeWent);
    EXPECT_FALSE(shownWhileBusy);
    ASSERT_TRUE(View.RunUntil([&] { return LogEndsWith("news availability toggled"); }));
    EXPECT_EQ(Recorded(),
        (std::vector {
            std::make_tuple(std::string("news"), false, TChangeOutcome::Sent, std::string()) }));
    std::cout << "longest window-thread call: "
              << std::chrono::duration<double, std::milli>(View.Longest).count() << " ms\n";
}
#endif

TEST_F(FormMainListTest, DisconnectStopsAChangeOfManyStreamsAndTheLogNamesTheUnsent)
{
    ConnectTo({ "news\t3\t1", "jazz\t7\t1", "talk\t1\t1" });
    Rules->Run(TMainAction::SetShownAvailable);
    ASSERT_TRUE(View.RunUntil([&] { return View.Progress == "1 of 3 sent"; }));
    Rules->Run(TMainAction::Disconnect);
    EXPECT_EQ(View.Progress, "");
    ASSERT_TRUE(View.RunUntil([&] { return LogSettled(); }));
    // The change on its way when Disconnect came still went out; the log names the rest.
    const auto sent = std::count_if(View.Log.begin(), View.Log.end(),
        [](const std::string& line) { return line.ends_with(" availability toggled"); });
    const std::string expected[]
        = { "", "Change of 3 streams stopped after 1; not sent: jazz, talk",
              "Change of 3 streams stopped after 2; not sent: talk" };
    ASSERT_TRUE(sent == 1 || sent == 2) << sent;
    EXPECT_EQ(View.Log.back(), expected[sent]);
    ASSERT_TRUE(Other->WaitForCommands(2 + sent, 10000));
    EXPECT_EQ(Sent().size(), std::size_t(sent));
}

// The window's layout: each part read back as written; a part typed wrong by hand, or of
// another type, missing alone; nothing written for a part the face did not give.
TEST(WindowLayout, ReadsBackWhatWasWrittenAndLeavesOutOnlyAPartTypedWrong)
{
    TMemorySettings memory;
    TSettingsStore settings(std::make_unique<TMemoryBackend>(memory), nullptr);
    EXPECT_EQ(ReadWindowLayout(settings), TWindowLayout {});
    const TWindowLayout written { .Position = std::array { -1200, 40 },
        .Size = std::array { 760, 540 },
        .Split = std::array { 300, 140 },
        .Columns = std::array { 130, 70 } };
    WriteWindowLayout(settings, written);
    EXPECT_EQ(memory.Value("Window/Size"), "760 540");
    EXPECT_EQ(memory.Value("Window/Position"), "-1200 40");
    EXPECT_EQ(ReadWindowLayout(settings), written);

    const std::pair<const char*, const char*> wrong[]
        = { { "Size", "760" }, { "Size", "760 540 1" }, { "Size", "0 540" }, { "Size", "-760 540" },
              { "Size", "760 x" }, { "Size", "999999 540" }, { "Size", "" } };
    for (const auto& [name, text] : wrong) {
        SCOPED_TRACE(text);
        memory.Values["Window/Size"] = { TSettingsValue::TKind::Text, text };
        TWindowLayout expected = written;
        expected.Size.reset();
        EXPECT_EQ(ReadWindowLayout(settings), expected);
    }
    memory.Values["Window/Splitter"] = { TSettingsValue::TKind::Protected, "300 140" };
    EXPECT_FALSE(ReadWindowLayout(settings).Split);

    memory.Values.clear();
    WriteWindowLayout(settings, { .Size = std::array { 600, 417 } });
    EXPECT_EQ(memory.Value("Window/Position"), "(none)");
    EXPECT_EQ(memory.Value("Window/Size"), "600 417");
}

// A remembered place always opens in view on today's screen, never smaller than the least.
TEST(WindowLayout, PlaceInWorkAreaKeepsTheWindowInView)
{
    const TWindowLayout::TBounds work { 0, 0, 1280, 1000 };
    using TPosition = std::optional<std::array<int, 2>>;
    const struct
    {
        const char* Name;
        TPosition Position;
        std::array<int, 2> Size;
        TWindowLayout::TBounds Expected;
    } cases[] = {
        { "as left", std::array { 100, 50 }, { 600, 417 }, { 100, 50, 600, 417 } },
        { "no position: centred", std::nullopt, { 600, 400 }, { 340, 300, 600, 400 } },
        { "on a screen gone to the left", std::array { -1500, 50 }, { 600, 417 },
            { 0, 50, 600, 417 } },
        { "half off the bottom right", std::array { 1000, 900 }, { 600, 417 },
            { 680, 583, 600, 417 } },
        { "larger than the screen", std::array { 10, 10 }, { 4000, 3000 }, { 0, 0, 1280, 1000 } },
        { "smaller than the least", std::array { 10, 10 }, { 20, 20 }, { 10, 10, 200, 150 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TWindowLayout::TBounds placed
            = PlaceInWorkArea(c.Position, c.Size, work, { 200, 150 });
        EXPECT_EQ(placed, c.Expected)
            << placed.Left << ' ' << placed.Top << ' ' << placed.Width << ' ' << placed.Height;
    }
    // A work area that does not start at the origin (a task bar on the left).
    EXPECT_EQ(PlaceInWorkArea(std::array { 0, 0 }, { 600, 417 }, { 60, 0, 1220, 1000 }, { 1, 1 }),
        (TWindowLayout::TBounds { 60, 0, 600, 417 }));
}

} // namespace
