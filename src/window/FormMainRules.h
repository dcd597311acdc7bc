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
#include "window/LogTail.h"
#include "window/SettingsTask.h"
#include "window/ShownStreams.h"
#include "window/WorkThread.h"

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

// Every rule of the operator's window, on plain data: the start-up read of the settings,
// Connect with its keyring sequencing, Disconnect, Exit, About, the Available rules, the admin
// thread's callbacks, the stream table and close; and beside them the filter of the table,
// Refresh and the change of every shown stream at once. A face (Qt widgets, the system's controls)
// shows it through TFormMainView and hands it the operator's commands; both faces run the same
// rules. Window thread only.
class TFormMainRules final
{
public:
    using TOpenSettings = std::function<std::shared_ptr<TSettingsStore>()>;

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
    void PasswordEdited();
    // The operator has changed the host field's text. A password the program filled in for
    // another host leaves the password field, and the one remembered for the new text, if any,
    // comes instead.
    void HostEdited();
    // The operator has picked a host from the host field's drop-down (the field shows it now):
    // the password remembered with it follows when the keyring has answered.
    void RecentHostChosen();

    // Where every availability request is recorded (by default the user's own record); none
    // when null.
    void SetChangeRecord(std::unique_ptr<TChangeRecord> record)
    {
        FChangeRecord = std::move(record);
    }
    // The log lines waiting for an entry of the record to be on disk (tests, benchmarks).
    bool RecordPending() const noexcept { return !FLogAfterRecord.empty(); }

    // The operator has changed the filter's text (folded as TFoldName folds a name). The rows
    // shown follow within a few slices of the window thread's time.
    void FilterEdited(std::string foldedText);
    // The face's refresh timer has fired.
    void RefreshTimerFired();

    const TStreamTable& Table() const noexcept { return FTable; }
    // The rows the face shows: its row numbers are these.
    const TShownStreams& Shown() const noexcept { return FShown; }
    bool HasAdminThread() const noexcept { return FAdminThread != nullptr; }
    // The queue the admin threads hand their calls to (a benchmark times its passes).
    TCallQueue& CallQueue() noexcept { return FCallQueue; }

    // Runs a handler; an error escaping it goes to the error box. Returns whether it ran to
    // its end.
    bool Guard(const std::function<void()>& handler) noexcept;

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
    void AddInfo(const std::string& text);
    void ShowLogLine(const std::string& text);
    // One line into the pane, whose head goes once it holds too many.
    void AddLogLine(std::string_view text);

    // Writes an entry of the change record off the window thread; the log lines after it wait
    // until it is on disk, so the log never reports a change the record lacks.
    void RecordEntry(const std::string& host, std::string_view stream, bool available,
        TChangeOutcome outcome, std::string_view reason);
    void RecordWritten(const std::string& failure);

    // The selected row's place in the table.
    std::optional<std::size_t> SelectedTableRow() const;
    // The operator asked for a row's value: a Refresh compares with it.
    void RememberSet(std::size_t tableRow, bool available);
    void ShowCount();

    // Works out the rows to show (of a new list, or of the table for a new filter) in slices of
    // the window thread's time, then shows them at once.
    struct TListJob;
    void StartListJob(bool incoming);
    void RunListJob(std::uint64_t generation);
    void FinishListJob();
    void DropListJob() noexcept;

    // The change of many streams: raises the next one when the thread's flag is down.
    void PumpChanges();
    void FinishChanges();

    // Runs work on the settings off the window thread; done gets its end on it, guarded.
    std::unique_ptr<TSettingsTask> StartSettingsTask(
        TSettingsTask::TWork work, TSettingsTask::TDone done);
    // Runs call on the window thread while these rules exist.
    void PostHere(std::function<void()> call);
    // The list job's next slice, after whatever the window has waiting.
    void PostNextSlice(std::uint64_t generation);
    void StartAdminThread(const std::string& host, const std::string& password);
    // Reads the password for host in the background into the password field, as at start:
    // read is ReadLoginPassword or ReadRecentHostPassword.
    using TPasswordRead = std::string (TSettingsStore::*)(const std::string& host);
    void StartPasswordRead(const std::string& host, TPasswordRead read);
    // Where the password remembered for host is read from, if one may be: the recent hosts'
    // own, else the last Connect's pair.
    std::optional<TPasswordRead> RememberedPasswordOf(const std::string& host) const;
    // The password field holds only what belongs to the host field's text: a password the
    // program filled in for another host leaves it, a read for another host is given up.
    void FollowHostText();
    // Runs change on the settings off the window thread, then shows the recent hosts as they
    // are after it; done gets its end on the window thread, guarded.
    void ChangeRecentHosts(std::function<void(TSettingsStore& settings)> change,
        std::function<void(std::exception_ptr failure)> done);
    // The server took the password: host goes first in the recent hosts.
    void RememberHost(const std::string& host, const std::string& password);
    void ShowRecentHosts(std::vector<std::string> hosts);
    // Stop, wait while running only the thread's calls, free; the rows stay.
    void StopAdminThread();
    // StopAdminThread, then empty the table.
    void EndAdminThread();
    void ClearTable();

    TFormMainView& FView;
    std::vector<TCommand> FCommands;
    TOpenSettings FOpenSettings;
    // Declared before the tasks: it ends after them, once each has been given up.
    TWorkThread FKeyringThread;
    // Posted calls hold it weakly: one that arrives after the rules have gone does nothing.
    std::shared_ptr<TFormMainRules*> FAlive;
    // Where this window's admin threads hand their calls over: the rules' own, so that one
    // process may hold several sets of rules. Declared before the thread, which it outlives.
    TCallQueue FCallQueue;
    std::unique_ptr<TAdminThread> FAdminThread;
    std::shared_ptr<TSettingsStore> FSettings;
    // The remembered password on its way from the keyring, and a Connect's store waiting for
    // the keyring: each may be given up, and each ends on the window thread.
    std::unique_ptr<TSettingsTask> FPasswordRead;
    std::unique_ptr<TSettingsTask> FConnectStore;
    // The recent hosts' list being changed (a host remembered or forgotten).
    std::map<std::uint64_t, std::unique_ptr<TSettingsTask>> FHostsWrites;
    std::uint64_t FHostsWriteCount = 0;
    std::vector<std::string> FRecentHosts;
    // The host of the last Connect's pair as the settings hold it.
    std::string FLoginHost;
    // The host the program filled the password field in for; none when the field is empty or
    // holds what the operator typed, which stays whatever host is typed next.
    std::optional<std::string> FFilledFor;
    // The host the read on its way is for.
    std::string FPasswordReadHost;
    TStreamTable FTable;
    TShownStreams FShown { FTable };
    std::string FFilter;

    // What Connect stored, for Refresh; the time the rows shown were received.
    struct TSession
    {
        std::string Host;
        std::string Password;
        // In the recent hosts since the server took the password, or forgotten meanwhile: no
        // later status of this session puts it (back) there.
        bool HostRemembered = false;
    };
    std::optional<TSession> FSession;
    std::optional<std::chrono::system_clock::time_point> FListTime;
    bool FRefreshing = false;
    bool FAutoRefresh = false;
    bool FAsking = false; // a question about a change of many streams is open

    // The value the operator last asked for, by stream name, since Connect; and those no
    // Refresh has checked yet.
    std::map<std::string, bool, std::less<>> FSetByOperator;
    std::map<std::string, bool, std::less<>> FToConfirm;
    std::shared_ptr<TChangeRecord> FChangeRecord;
    // The record's writes, in order, and the log in order behind them: each write's mark
    // (empty) and the lines that came after it.
    std::unique_ptr<TWorkThread> FRecordThread = std::make_unique<TWorkThread>();
    std::deque<std::optional<std::string>> FLogAfterRecord;
    TLogTail FLogTail { FormMainDesign::LogLinesKept, FormMainDesign::LogLinesDroppedAtOnce };
    // The present conversation's requests and their outcomes, for the record.
    std::optional<TChangeRecorder> FRecorder;

    // A new list waiting for its rows to be worked out, and the work.
    TStreamTable FIncoming;
    std::unique_ptr<TListJob> FListJob;
    std::uint64_t FListJobGeneration = 0;

    struct TChanges
    {
        TAvailabilityQueue Queue;
        std::vector<std::uint32_t> Rows; // each change's row of the table
    };
    std::optional<TChanges> FChanges;
};
