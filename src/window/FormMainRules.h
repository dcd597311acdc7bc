// SPDX-License-Identifier: MIT
#pragma once

#include "core/AvailabilityQueue.h"
#include "core/CallQueue.h"
#include "core/ChangeRecord.h"
#include "core/StreamTable.h"
#include "core/TStrings.h"
#include "window/FormMainCommands.h"
#include "window/FormMainDesign.h"
#include "window/FormMainView.h"
#include "window/LogRules.h"
#include "window/LoginRules.h"
#include "window/RulesCore.h"
#include "window/SettingsTask.h"
#include "window/ShownStreams.h"
#include "window/StreamListRules.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TAdminThread;
class TSettingsStore;

// Every rule of the operator's window, on plain data: the commands' table, Connect with its
// keyring sequencing, Disconnect, Exit, About, the Available rules, the admin thread's
// callbacks, the stream table and close; and beside them the filter of the table, Refresh and
// the change of every shown stream at once. Parts with a job of their own sit behind it: the
// login fields and recent hosts (TLoginRules), the table with its filter and Refresh's
// comparison (TStreamListRules), the log and the change record (TLogRules), and what they
// share (TRulesCore). A face (Qt widgets, the system's controls) shows it through
// TFormMainView and hands it the operator's commands; both faces run the same rules. Window
// thread only.
class TFormMainRules final
{
public:
    using TOpenSettings = TRulesCore::TOpenSettings;

    // openSettings opens the user's settings; it is called at start and again after a use of
    // them was given up. Takes over the window thread's call queue: its wakes post to view.
    TFormMainRules(TFormMainView& view, TOpenSettings openSettings);
    // Ends the admin thread first: none of its calls reaches the window once it is gone.
    ~TFormMainRules();

    TFormMainRules(const TFormMainRules&) = delete;
    TFormMainRules& operator=(const TFormMainRules&) = delete;

    // At creation: the remembered host now, its password when the keyring has answered. A face
    // that keeps more of its own in the settings (its layout) reads it through readOwn, from the
    // same store, before the keyring is asked.
    void FormCreate(const std::function<void(TSettingsStore& settings)>& readOwn = {});
    // shown runs once the start-up read of the settings is over, its error box (if any) closed,
    // so that a face shows its window after every box of the start-up read and not under one;
    // at once if it is over already. It runs once: also, and only, when the face's wait of
    // FormMainDesign::StartReadWait is over first (StartReadWaitOver).
    void WhenStartReadEnds(std::function<void()> shown)
    {
        FLogin.WhenStartReadEnds(std::move(shown));
    }
    void StartReadWaitOver() { FLogin.StartReadWaitOver(); }
    // The window closes: a read or store still waiting for the keyring is given up (it
    // delivers nothing, and a Connect still storing starts no thread), the admin thread ends.
    void FormClose();

    // The window's commands, in the order its menus show them; a face builds its actions,
    // menus and keys from these.
    const std::vector<TCommand>& Commands() const noexcept { return FCommands; }
    // A command beyond the program's own (its action from TMainAction::FirstAdded on), added
    // before a face walks the table.
    void AddCommand(TCommand command) { FCommands.push_back(std::move(command)); }
    const TCommand* CommandOf(TMainAction action) const noexcept;

    // A menu opens: the update rules of its entries, each shown. Returns whether one of them is
    // enabled, as a submenu's own entry is then.
    bool UpdateMenu(TMenu menu);
    // An action's update rule: recomputes its states and shows them.
    TActionState Update(TMainAction action);
    // The action's execute handler, without its update (a face that runs the update itself).
    void Execute(TMainAction action);
    // What a button click or menu choice does: the update once more, then the handler if the
    // action is still enabled. Errors go to the error box.
    void Run(TMainAction action);
    // The rules of the commands whose states show, or whose keys may run them, while no menu is
    // open (the buttons, the menu bar's entries); run whenever the window is idle.
    void UpdateToolbarActions();

    // The operator has typed in the password edit: what they type wins over the remembered
    // password still on its way, and stays whatever host is typed next.
    void PasswordEdited() { FLogin.PasswordEdited(); }
    // The operator has changed the host field's text. A password the program filled in for
    // another host leaves the password field, and the one remembered for the new text, if any,
    // comes instead.
    void HostEdited() { FLogin.HostEdited(); }
    // The operator has picked a host from the host field's drop-down (the field shows it now):
    // the password remembered with it follows when the keyring has answered.
    void RecentHostChosen() { FLogin.RecentHostChosen(); }

    // Where every availability request is recorded (by default the user's own record); none
    // when null.
    void SetChangeRecord(std::unique_ptr<TChangeRecord> record)
    {
        FLog.SetChangeRecord(std::move(record));
    }
    // The log lines waiting for an entry of the record to be on disk (tests, benchmarks).
    bool RecordPending() const noexcept { return FLog.RecordPending(); }

    // The operator has changed the filter's text (folded as TFoldName folds a name). The rows
    // shown follow within a few slices of the window thread's time.
    void FilterEdited(std::string foldedText) { FList.FilterEdited(std::move(foldedText)); }
    // The face's refresh timer has fired.
    void RefreshTimerFired();

    const TStreamTable& Table() const noexcept { return FList.Table(); }
    // The rows the face shows: its row numbers are these.
    const TShownStreams& Shown() const noexcept { return FList.Shown(); }
    bool HasAdminThread() const noexcept { return FAdminThread != nullptr; }
    // The queue the admin threads hand their calls to (a benchmark times its passes).
    TCallQueue& CallQueue() noexcept { return FCallQueue; }

    // Runs a handler; an error escaping it goes to the error box. Returns whether it ran to
    // its end.
    bool Guard(const std::function<void()>& handler) noexcept { return FCore.Guard(handler); }

private:
    TActionState ActionConnectUpdate() const;
    void ActionConnectExecute();
    TActionState ActionDisconnectUpdate() const;
    void ActionDisconnectExecute();
    TActionState ActionAvailableUpdate() const;
    void ActionAvailableExecute();
    void ActionExitExecute();
    void ActionAboutExecute();
    TActionState ActionRefreshUpdate() const;
    void ActionRefreshExecute();
    void ActionAutoRefreshExecute();
    TActionState ActionSetShownUpdate() const;
    void ActionSetShownExecute(bool available);
    void ActionCancelChangesExecute();
    TActionState ActionForgetHostUpdate() const;
    void ActionForgetHostExecute();

    // The admin thread's callbacks.
    void ShowStreamList(const TStrings& streams);
    void ShowStatus(const std::string& text, TStatusKind kind);

    // The change of many streams: raises the next one when the thread's flag is down.
    void PumpChanges();
    void FinishChanges();

    void StartAdminThread(const std::string& host, const std::string& password);
    // Stop, wait while running only the thread's calls, free; the rows stay.
    void StopAdminThread();
    // StopAdminThread, then empty the table.
    void EndAdminThread();

    TRulesCore FCore;
    TFormMainView& FView;
    TLogRules FLog { FCore };
    TLoginRules FLogin { FCore, FLog };
    std::vector<TCommand> FCommands;
    // Where this window's admin threads hand their calls over: the rules' own, so that one
    // process may hold several sets of rules. Declared before the thread, which it outlives.
    TCallQueue FCallQueue;
    std::unique_ptr<TAdminThread> FAdminThread;
    // A Connect's store waiting for the keyring: it may be given up, and it ends on the
    // window thread.
    std::unique_ptr<TSettingsTask> FConnectStore;

    // What Connect stored, for Refresh.
    struct TSession
    {
        std::string Host;
        std::string Password;
        // In the recent hosts since the server took the password, or forgotten meanwhile: no
        // later status of this session puts it (back) there.
        bool HostRemembered = false;
    };
    std::optional<TSession> FSession;
    bool FAutoRefresh = false;
    bool FAsking = false; // a question about a change of many streams is open

    // The present conversation's requests and their outcomes, for the record.
    std::optional<TChangeRecorder> FRecorder;
    TStreamListRules FList { FCore, FLog,
        [this](const std::string& name, bool available, bool confirmed) {
            FRecorder->Checked(name, available, confirmed);
        } };

    struct TChanges
    {
        TAvailabilityQueue Queue;
        std::vector<std::uint32_t> Rows; // each change's row of the table
    };
    std::optional<TChanges> FChanges;
};
