// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The commands of the operator's window.
enum class TMainAction {
    Connect,
    Disconnect,
    Available,
    Exit,
    About,
    Refresh, // the same conversation again, the rows kept until the new list
    AutoRefresh, // Refresh by itself at an interval, on or off
    SetShownAvailable, // every shown row to "Yes", after the operator confirms
    SetShownUnavailable, // every shown row to "No", likewise
    CancelChanges, // the change of the shown rows stops before its next send
    ForgetHost, // the host in the host field leaves the recent hosts, its password with it
    History, // the change record, in a window of its own
    // Commands a rules' table gains beyond the program's own (TFormMainRules::AddCommand) take
    // values from here on.
    FirstAdded = 1000,
};

struct TActionState
{
    bool Enabled = false;
    bool Checked = false;
};

// What the window's rules need of a face (Qt widgets on Linux, the system's controls on
// Windows). Everything is called on the window thread except Post.
class TFormMainView
{
public:
    // The edits' texts as bytes in the locale's encoding, which is what the server is sent.
    virtual std::string HostText() const = 0;
    virtual std::string PasswordText() const = 0;
    virtual void SetHostText(const std::string& text) = 0;
    virtual void SetPasswordText(const std::string& text) = 0;
    // The host field's drop-down: the hosts connected to successfully, most recent first.
    virtual void ShowRecentHosts(const std::vector<std::string>& hosts) = 0;

    // An action's buttons and menu entries follow its states.
    virtual void ShowActionState(TMainAction action, TActionState state) = 0;

    // The rules' stream table is about to change whole, and has changed: between the two calls
    // the face must not read it.
    virtual void RowsChanging() = 0;
    virtual void RowsChanged() = 0;
    // One row's Available cell has changed. Rows are the rows shown (TFormMainRules::Shown).
    virtual void AvailableChanged(std::size_t row) = 0;
    virtual std::optional<std::size_t> SelectedRow() const = 0;
    // Selects a row (or none) without scrolling.
    virtual void SelectRow(std::optional<std::size_t> row) = 0;
    // The first row in sight, and scrolling it there.
    virtual std::size_t TopRow() const = 0;
    virtual void SetTopRow(std::size_t row) = 0;
    // A stream's name as the table shows it, case-folded (see TFoldName).
    virtual std::string FoldName(std::string_view name) const = 0;
    // The count beside the filter ("k of N streams"), always in sight.
    virtual void ShowCount(const std::string& text) = 0;
    // The progress of a change of many streams with its Cancel button; hidden when empty.
    virtual void ShowProgress(const std::string& text) = 0;
    // Asks the operator a yes-or-no question in a box of the application's own.
    virtual bool Confirm(const std::string& question) = 0;
    // Calls TFormMainRules::RefreshTimerFired at this interval from now on; zero stops it.
    virtual void SetRefreshTimer(std::chrono::seconds interval) = 0;

    // One line of the log, as received: the face shows its control characters as marks.
    virtual void AddLogLine(std::string_view text) = 0;
    // Removes the log's first lines and puts notice (plain text of the rules') first instead.
    virtual void DropLogHead(std::size_t lines, const std::string& notice) = 0;
    // The application's error box with the error's message (the face adds the period).
    virtual void ShowError(const std::string& message) = 0;
    virtual void ShowAbout() = 0;
    // Shows the change record in the History window.
    virtual void ShowHistory() = 0;
    // Closes the window, which ends the program.
    virtual void CloseWindow() = 0;

    // Runs call on the window thread later, from its event loop. Called from any thread; a
    // call that arrives after the window has gone is dropped.
    virtual void Post(std::function<void()> call) = 0;
    // Runs call on the window thread once what waits there now has been handled (input and
    // posted calls; in Qt timers and paints too): the next slice of long work, which a queue of
    // posted calls alone would run ahead of a key that fell due meanwhile. Window thread only.
    virtual void PostWhenIdle(std::function<void()> call) = 0;

protected:
    ~TFormMainView() = default;
};
