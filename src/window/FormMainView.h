// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The commands of the operator's window.
enum class TMainAction { Connect, Disconnect, Available, Exit, About };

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

    // An action's buttons and menu entries follow its states.
    virtual void ShowActionState(TMainAction action, TActionState state) = 0;

    // The rules' stream table is about to change whole, and has changed: between the two calls
    // the face must not read it.
    virtual void RowsChanging() = 0;
    virtual void RowsChanged() = 0;
    // One row's Available cell has changed.
    virtual void AvailableChanged(std::size_t row) = 0;
    virtual std::optional<std::size_t> SelectedRow() const = 0;

    // One line of the log, as received: the face shows its control characters as marks.
    virtual void AddLogLine(std::string_view text) = 0;
    // The application's error box with the error's message (the face adds the period).
    virtual void ShowError(const std::string& message) = 0;
    virtual void ShowAbout() = 0;
    // Closes the window, which ends the program.
    virtual void CloseWindow() = 0;

    // Runs call on the window thread later, from its event loop. Called from any thread; a
    // call that arrives after the window has gone is dropped.
    virtual void Post(std::function<void()> call) = 0;

protected:
    ~TFormMainView() = default;
};
