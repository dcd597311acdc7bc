// SPDX-License-Identifier: MIT
#include "window/FormMainRules.h"

#include "core/CallQueue.h"
#include "core/SettingsStore.h"
#include "core/SocketApi.h"
#include "core/UnitAdminThread.h"
#include "window/ErrorText.h"
#include "window/FormMainDesign.h"

#include <algorithm>

namespace {

// Why a change asked for while no conversation goes on is not sent.
constexpr char NotConnectedReason[] = "Not connected";

} // namespace

TFormMainRules::TFormMainRules(TFormMainView& view, TOpenSettings openSettings)
    : FCore(view, std::move(openSettings))
    , FView(view)
{
    using namespace FormMainDesign;
    const auto rule = [this](TActionState (TFormMainRules::*update)() const) {
        return [this, update] { return (this->*update)(); };
    };
    const auto handler = [this](void (TFormMainRules::*execute)()) {
        return [this, execute] { (this->*execute)(); };
    };
    // In the order of the menus' entries.
    FCommands = {
        { .Action = TMainAction::Connect,
            .Name = "Connect",
            .Caption = ConnectCaption,
            .Hint = ConnectHint,
            .Picture = 0,
            .Button = TControl::ToolButtonConnect,
            .OnToolBar = true,
            .ButtonCaption = ConnectCaption,
            .Update = rule(&TFormMainRules::ActionConnectUpdate),
            .Execute = handler(&TFormMainRules::ActionConnectExecute) },
        { .Action = TMainAction::Disconnect,
            .Name = "Disconnect",
            .Caption = DisconnectCaption,
            .Hint = DisconnectHint,
            .Picture = 1,
            .Button = TControl::ToolButton3,
            .OnToolBar = true,
            .ButtonCaption = DisconnectCaption,
            .Update = rule(&TFormMainRules::ActionDisconnectUpdate),
            .Execute = handler(&TFormMainRules::ActionDisconnectExecute) },
        { .Action = TMainAction::Refresh,
            .Name = "Refresh",
            .Caption = RefreshMenuCaption,
            .Hint = RefreshHint,
            .FunctionKey = 5,
            .Picture = 2,
            .Button = TControl::ToolButtonRefresh,
            .OnToolBar = true,
            .ButtonCaption = RefreshCaption,
            .PictureOnly = true,
            .Menu = TMenu::File,
            .Update = rule(&TFormMainRules::ActionRefreshUpdate),
            .Execute = handler(&TFormMainRules::ActionRefreshExecute) },
        { .Action = TMainAction::AutoRefresh,
            .Name = "AutoRefresh",
            .Caption = AutoRefreshCaption,
            .Checkable = true,
            .Menu = TMenu::File,
            .Update =
                [this] {
                    return TActionState { true, FAutoRefresh };
                },
            .Execute = handler(&TFormMainRules::ActionAutoRefreshExecute) },
        { .Action = TMainAction::ForgetHost,
            .Name = "ForgetHost",
            .Caption = ForgetHostCaption,
            .Menu = TMenu::File,
            .SeparatorBefore = true,
            .Update = rule(&TFormMainRules::ActionForgetHostUpdate),
            .Execute = handler(&TFormMainRules::ActionForgetHostExecute) },
        { .Action = TMainAction::Exit,
            .Name = "Exit",
            .Caption = ExitCaption,
            .Menu = TMenu::File,
            .SeparatorBefore = true,
            .Execute = handler(&TFormMainRules::ActionExitExecute) },
        { .Action = TMainAction::History,
            .Name = "History",
            .Caption = HistoryMenuCaption,
            .Menu = TMenu::Help,
            .Execute = [this] { FView.ShowHistory(); } },
        { .Action = TMainAction::About,
            .Name = "About",
            .Caption = AboutCaption,
            .Menu = TMenu::Help,
            .SeparatorBefore = true,
            .Execute = handler(&TFormMainRules::ActionAboutExecute) },
        { .Action = TMainAction::Available,
            .Name = "Available",
            .Caption = AvailableCaption,
            .Checkable = true,
            .Menu = TMenu::Context,
            .Update = rule(&TFormMainRules::ActionAvailableUpdate),
            .Execute = handler(&TFormMainRules::ActionAvailableExecute) },
        { .Action = TMainAction::SetShownAvailable,
            .Name = "SetShownAvailable",
            .Caption = SetShownAvailableCaption,
            .Menu = TMenu::SetShown,
            .Update = rule(&TFormMainRules::ActionSetShownUpdate),
            .Execute = [this] { ActionSetShownExecute(true); } },
        { .Action = TMainAction::SetShownUnavailable,
            .Name = "SetShownUnavailable",
            .Caption = SetShownUnavailableCaption,
            .Menu = TMenu::SetShown,
            .Update = rule(&TFormMainRules::ActionSetShownUpdate),
            .Execute = [this] { ActionSetShownExecute(false); } },
        { .Action = TMainAction::CancelChanges,
            .Name = "CancelChanges",
            .Caption = CancelChangesCaption,
            .Button = TControl::ButtonCancel,
            .Update =
                [this] {
                    return TActionState { FChanges && !FChanges->Queue.Cancelled(), false };
                },
            .Execute = handler(&TFormMainRules::ActionCancelChangesExecute) },
    };
    // Each call the admin thread hands over wakes the window thread, which runs the queue and
    // then the toolbar's rules, as the connected flag may have changed.
    // After each use of the settings, as the states may have changed.
    FCore.SetAfterTask([this] { UpdateToolbarActions(); });
    FCallQueue.SetWakeHook([this] {
        FCore.PostHere([this] {
            FCallQueue.RunPending();
            Guard([this] { PumpChanges(); });
            Guard([this] { UpdateToolbarActions(); });
        });
    });
}

TFormMainRules::~TFormMainRules()
{
    Guard([this] { EndAdminThread(); });
    // Every entry asked for reaches the record; their log lines have nowhere to go now.
    FLog.EndRecord();
    FList.DropListJob();
    FCallQueue.SetWakeHook({});
    FLogin.FormClose();
    FConnectStore.reset();
    FCore.DropSettings();
}

void TFormMainRules::FormCreate(const std::function<void(TSettingsStore& settings)>& readOwn)
{
    TSettingsStore& settings = FCore.Settings();
    FList.ShowCount();
    if (readOwn)
        readOwn(settings);
    FLogin.FormCreate(settings);
}

TActionState TFormMainRules::ActionForgetHostUpdate() const
{
    return FLogin.ForgetHostUpdate(FConnectStore != nullptr);
}

void TFormMainRules::ActionForgetHostExecute()
{
    FLogin.ForgetHostExecute([this](const std::string& host) {
        // The session under way with it must not put it back once the server takes it.
        if (FSession && FSession->Host == host)
            FSession->HostRemembered = true;
    });
}

void TFormMainRules::FormClose()
{
    FLogin.FormClose();
    FConnectStore.reset();
    Guard([this] { EndAdminThread(); });
}

const TCommand* TFormMainRules::CommandOf(TMainAction action) const noexcept
{
    for (const TCommand& command : FCommands)
        if (command.Action == action)
            return &command;
    return nullptr;
}

TActionState TFormMainRules::Update(TMainAction action)
{
    const TCommand* command = CommandOf(action);
    if (!command)
        return {};
    // A command without a rule of its own is always enabled.
    const TActionState state = command->Update ? command->Update() : TActionState { true, false };
    FView.ShowActionState(action, state);
    return state;
}

bool TFormMainRules::UpdateMenu(TMenu menu)
{
    bool enabled = false;
    for (const TCommand& command : FCommands)
        if (command.Menu == menu)
            enabled = Update(command.Action).Enabled || enabled;
    return enabled;
}

void TFormMainRules::Execute(TMainAction action)
{
    if (const TCommand* command = CommandOf(action))
        command->Execute();
}

void TFormMainRules::Run(TMainAction action)
{
    Guard([&] {
        if (Update(action).Enabled)
            Execute(action);
    });
}

void TFormMainRules::UpdateToolbarActions()
{
    // Every state that shows, or whose key may run it, while no menu is open: the buttons' and
    // the menu bar's entries'. The context menu's follow the selected row as it opens.
    for (const TCommand& command : FCommands)
        if (command.Update && (command.Button || IsInMenuBar(command)))
            Update(command.Action);
}

TActionState TFormMainRules::ActionConnectUpdate() const
{
    // Not while the remembered password is on its way, or a click would store an empty one
    // over it; not while a Connect is storing, which Disconnect gives up instead.
    return { !FLogin.PasswordComing() && !FConnectStore
            && !(FAdminThread && FAdminThread->GetConnected()),
        false };
}

void TFormMainRules::ActionConnectExecute()
{
    EndAdminThread();
    FSession.reset();
    FList.ForgetSets();
    // Whatever the face has told, a password filled in for another host goes nowhere else.
    FLogin.FollowHostText();
    const std::string host = FView.HostText();
    const std::string password = FView.PasswordText();
    // The thread is made only once both are stored, as one pair, from the texts as they were
    // at the click. Without any keyring on the desktop the host is kept alone, and Connect goes
    // on: a missing keyring is how such a desktop is, not a fault of the operator's.
    auto unremembered = std::make_shared<std::optional<std::string>>();
    FConnectStore = FCore.StartSettingsTask(
        [host, password, unremembered](
            TSettingsStore& settings) { *unremembered = settings.WriteLogin(host, password); },
        [this, host, password, unremembered](std::exception_ptr failure) {
            FConnectStore.reset();
            if (failure)
                std::rethrow_exception(failure);
            FLogin.LoginStored(host);
            if (*unremembered)
                FLog.AddInfo("The password is not remembered: " + **unremembered);
            FSession = TSession { host, password };
            StartAdminThread(host, password);
        });
}

void TFormMainRules::StartAdminThread(const std::string& host, const std::string& password)
{
    FRecorder.emplace(FLog.RecordAppend(), host);
    FAdminThread = std::make_unique<TAdminThread>(host, password, FCallQueue);
    FAdminThread->SetOnStreamList([this](const TStrings& streams) { ShowStreamList(streams); });
    FAdminThread->SetPrepareListCopy(true);
    FAdminThread->SetOnStatus(
        [this](const std::string& text, TStatusKind kind) { ShowStatus(text, kind); });
    FAdminThread->Start();
}

TActionState TFormMainRules::ActionDisconnectUpdate() const
{
    return { FConnectStore || (FAdminThread && FAdminThread->GetConnected()), false };
}

void TFormMainRules::ActionDisconnectExecute()
{
    // A Connect still waiting for the keyring ends here: the password's write fails and rolls
    // back as a failed one does, and no thread is made.
    FConnectStore.reset();
    EndAdminThread();
    FSession.reset();
}

TActionState TFormMainRules::ActionAvailableUpdate() const
{
    // Not while many streams are changing: the queue owns the request until it ends. Not while
    // a Refresh's new conversation is on its way: its list would take the change's place.
    if (FChanges || FList.Refreshing())
        return {};
    const TAvailableState state = AvailableUpdate(FList.Table(), FList.SelectedTableRow());
    return { state.Enabled, state.Checked };
}

void TFormMainRules::ActionAvailableExecute()
{
    if (FChanges || FList.Refreshing())
        return;
    const std::optional<std::size_t> row = FList.SelectedTableRow();
    // The rows outlive a conversation that ended by itself: a change now could never go out,
    // and the operator hears so rather than seeing the cell flip.
    if (row && FAdminThread && !FAdminThread->GetConnected()) {
        const std::string name(FList.Table().Name(*row));
        const bool wanted = !FList.Table().Row(*row).Available;
        FLog.AddInfo(name + " availability not sent: " + NotConnectedReason);
        FRecorder->NotSent(name, wanted, NotConnectedReason);
        return;
    }
    if (AvailableExecute(FList.Table(), row, FAdminThread.get())) {
        FList.RememberSet(*row, FList.Table().Row(*row).Available);
        FRecorder->Raised(FList.Table().Name(*row), FList.Table().Row(*row).Available);
        FView.AvailableChanged(*FView.SelectedRow());
    }
}

TActionState TFormMainRules::ActionRefreshUpdate() const
{
    return { FSession && !FConnectStore && !FChanges, false };
}

void TFormMainRules::ActionRefreshExecute()
{
    // The old conversation ends as Disconnect ends it (a change still pending goes out first),
    // but its rows stay, marked with their time, until the new list takes their place.
    const TSession session = *FSession;
    StopAdminThread();
    FList.BeginRefresh();
    StartAdminThread(session.Host, session.Password);
}

void TFormMainRules::ActionAutoRefreshExecute()
{
    FAutoRefresh = !FAutoRefresh;
    FView.SetRefreshTimer(FAutoRefresh ? std::chrono::seconds(FormMainDesign::AutoRefreshSeconds)
                                       : std::chrono::seconds(0));
    Update(TMainAction::AutoRefresh);
}

void TFormMainRules::RefreshTimerFired()
{
    // Never over a change on its way, nor while the last list is still being worked out, nor
    // while the operator is asked about a change.
    if (!FAutoRefresh || FList.Working() || FAsking
        || (FAdminThread && FAdminThread->GetTogglePending()))
        return;
    Run(TMainAction::Refresh);
}

TActionState TFormMainRules::ActionSetShownUpdate() const
{
    return { FAdminThread && FAdminThread->GetConnected() && FList.Shown().Count() > 0 && !FChanges
            && !FList.Refreshing() && !FList.Working(),
        false };
}

void TFormMainRules::ActionSetShownExecute(bool available)
{
    const std::size_t count = FList.Shown().Count();
    const std::string value(TStreamTable::AvailableText(available));
    // No automatic Refresh while the operator reads the question: it would end the
    // conversation the answer is for.
    FAsking = true;
    bool confirmed = false;
    try {
        confirmed = FView.Confirm("Set Available to \"" + value + "\" for the "
            + std::to_string(count) + " shown " + (count == 1 ? "stream" : "streams") + "?");
    } catch (...) {
        FAsking = false;
        throw;
    }
    FAsking = false;
    if (!confirmed)
        return;
    // The operator may have waited at the question while the conversation ended: the change
    // that cannot go says so, in the log and the record.
    if (!ActionSetShownUpdate().Enabled || FList.Shown().Count() != count) {
        FLog.AddInfo("Change of " + CountText(count) + " not started: " + NotConnectedReason);
        if (FRecorder)
            for (std::size_t shown = 0; shown < FList.Shown().Count(); ++shown)
                FRecorder->NotSent(FList.Shown().Row(shown).Name, available, NotConnectedReason);
        return;
    }
    std::vector<TAvailabilityRequest> requests;
    std::vector<std::uint32_t> rows;
    requests.reserve(count);
    rows.reserve(count);
    for (std::size_t shown = 0; shown < count; ++shown) {
        const std::size_t row = FList.Shown().TableIndex(shown);
        requests.push_back({ std::string(FList.Table().Row(row).Name), available });
        rows.push_back(std::uint32_t(row));
    }
    FChanges.emplace(TChanges { TAvailabilityQueue(std::move(requests)), std::move(rows) });
    FView.ShowProgress("0 of " + std::to_string(count) + " sent");
    PumpChanges();
    UpdateToolbarActions();
}

void TFormMainRules::ActionCancelChangesExecute()
{
    if (!FChanges)
        return;
    FChanges->Queue.Cancel();
    if (FChanges->Queue.Finished())
        FinishChanges();
    else
        FView.ShowProgress(std::to_string(FChanges->Queue.SentCount()) + " of "
            + std::to_string(FChanges->Queue.Total()) + " sent, cancelling");
}

void TFormMainRules::PumpChanges()
{
    if (!FChanges || !FAdminThread)
        return;
    const std::optional<std::size_t> raised = FChanges->Queue.RaiseNext(*FAdminThread);
    if (!raised)
        return;
    // The cell shows the value asked for as soon as it is on its way, as a single toggle's does.
    const std::size_t row = FChanges->Rows[*raised];
    const bool available = FChanges->Queue.Requests()[*raised].Available;
    if (FList.Table().Row(row).Available != available)
        FList.Table().FlipAvailable(row);
    FList.RememberSet(row, available);
    FRecorder->Raised(FList.Table().Name(row), available);
    if (const auto shown = FList.Shown().ShownIndex(row))
        FView.AvailableChanged(*shown);
}

void TFormMainRules::FinishChanges()
{
    const TAvailabilityQueue& queue = FChanges->Queue;
    std::string line = "Change of " + CountText(queue.Total());
    if (queue.SentCount() == queue.Total()) {
        line += " done: " + std::to_string(queue.SentCount()) + " sent";
    } else {
        line += (queue.Cancelled() ? " cancelled after " : " stopped after ")
            + std::to_string(queue.SentCount()) + "; not sent:";
        const auto& requests = queue.Requests();
        for (std::size_t i = queue.SentCount(); i < requests.size(); ++i)
            (line += i == queue.SentCount() ? " " : ", ") += requests[i].Name;
        // The one raised and not sent is the conversation's to record; the rest never went.
        for (std::size_t i = queue.RaisedCount(); i < requests.size(); ++i)
            FRecorder->NotSent(requests[i].Name, requests[i].Available,
                queue.Cancelled() ? TChangeRecorder::CancelledReason : "");
    }
    FChanges.reset();
    FView.ShowProgress({});
    FLog.AddInfo(line);
}

void TFormMainRules::ActionExitExecute()
{
    FView.CloseWindow();
}

void TFormMainRules::ActionAboutExecute()
{
    FView.ShowAbout();
}

void TFormMainRules::ShowStreamList(const TStrings& streams)
{
    // The thread has made the table's copy already; the window thread only swaps it in.
    FList.ListArrived(FAdminThread->TakeListCopy(), streams);
}

void TFormMainRules::ShowStatus(const std::string& text, TStatusKind kind)
{
    FRecorder->Status(text, kind);
    FLog.AddInfo(text);
    // The first time the server takes this Connect's password (not again at each Refresh).
    if (kind == TStatusKind::Authorized && FSession && !FSession->HostRemembered) {
        FSession->HostRemembered = true;
        FLogin.RememberHost(FSession->Host, FSession->Password);
    }
    if (!FChanges)
        return;
    if (kind == TStatusKind::Toggled && FChanges->Queue.Sent())
        FView.ShowProgress(std::to_string(FChanges->Queue.SentCount()) + " of "
            + std::to_string(FChanges->Queue.Total()) + " sent"
            + (FChanges->Queue.Cancelled() ? ", cancelling" : ""));
    // The conversation's last status: whatever was not sent by now never will be.
    if (FChanges->Queue.Finished() || kind == TStatusKind::Disconnected)
        FinishChanges();
}

void TFormMainRules::StopAdminThread()
{
    if (!FAdminThread)
        return;
    FAdminThread->Terminate();
    FAdminThread->WaitFor();
    FAdminThread.reset();
    // A change of many streams ends with the conversation's last status; without one (a
    // thread that never started) it ends here.
    if (FChanges)
        FinishChanges();
}

void TFormMainRules::EndAdminThread()
{
    if (!FAdminThread)
        return;
    StopAdminThread();
    FList.ClearTable();
}
