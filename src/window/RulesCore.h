// SPDX-License-Identifier: MIT
#pragma once

#include "window/FormMainView.h"
#include "window/SettingsTask.h"
#include "window/WorkThread.h"

#include <functional>
#include <memory>

class TSettingsStore;

// What every part of the main window's rules shares: the view, calls posted to the window
// thread that arrive only while the rules exist, the error box for a handler's failure, and
// the settings with the keyring thread their slow uses run on. Window thread only, except what
// a posted call is handed to.
class TRulesCore final
{
public:
    using TOpenSettings = std::function<std::shared_ptr<TSettingsStore>()>;

    TRulesCore(TFormMainView& view, TOpenSettings openSettings);
    ~TRulesCore();
    TRulesCore(const TRulesCore&) = delete;
    TRulesCore& operator=(const TRulesCore&) = delete;

    TFormMainView& View() const noexcept { return FView; }

    // Runs a handler; an error escaping it goes to the error box. Returns whether it ran to
    // its end.
    bool Guard(const std::function<void()>& handler) noexcept;
    // Runs call on the window thread while these rules exist; from any thread.
    void PostHere(std::function<void()> call);
    // Runs call on the window thread, after whatever the window has waiting, while these
    // rules exist.
    void PostWhenIdleHere(std::function<void()> call);

    // The settings as opened at start (or afresh after a use of them was given up).
    TSettingsStore& Settings();
    // Runs work on the settings off the window thread; done gets its end on it, guarded, and
    // then whatever the rules do after each (SetAfterTask).
    std::unique_ptr<TSettingsTask> StartSettingsTask(
        TSettingsTask::TWork work, TSettingsTask::TDone done);
    void SetAfterTask(std::function<void()> afterTask) { FAfterTask = std::move(afterTask); }
    // The settings go before the keyring thread ends, which waits for their last use.
    void DropSettings() noexcept;

private:
    TFormMainView& FView;
    TOpenSettings FOpenSettings;
    std::function<void()> FAfterTask;
    // Posted calls hold it weakly: one that arrives after the rules have gone does nothing.
    std::shared_ptr<TRulesCore*> FAlive;
    // Declared before the store: it ends after it, once each task has been given up.
    TWorkThread FKeyringThread;
    std::shared_ptr<TSettingsStore> FSettings;
};
