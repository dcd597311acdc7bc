// SPDX-License-Identifier: MIT
#include "window/FormMainRules.h"

#include "core/CallQueue.h"
#include "core/ClockText.h"
#include "core/SettingsStore.h"
#include "core/SocketApi.h"
#include "core/UnitAdminThread.h"
#include "window/ErrorText.h"
#include "window/FormMainDesign.h"

#include <algorithm>
#include <tuple>

namespace {

using TSteadyClock = std::chrono::steady_clock;

// The window thread works on a list for at most this long before it lets other events in.
constexpr auto ListSlice = std::chrono::milliseconds(4);
constexpr std::size_t RowsBetweenClockReads = 1024;
// A name may be 16 KiB and go through the face's fold: bytes read the clock too.
constexpr std::size_t BytesBetweenClockReads = 64 * 1024;

// Why a change asked for while no conversation goes on is not sent.
constexpr char NotConnectedReason[] = "Not connected";

std::string CountText(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " stream" : " streams");
}

} // namespace

// The rows of a list (the new one, or the table's for a new filter) worked out in slices.
struct TFormMainRules::TListJob
{
    TListJob(bool incoming, TNameFilter filter, bool filtering, bool compare)
        : Incoming(incoming)
        , Filter(std::move(filter))
        , Filtering(filtering)
        , Compare(compare)
    { }

    bool Incoming; // a new list in FIncoming, to take the table's place
    TNameFilter Filter;
    bool Filtering;
    bool Compare; // a Refresh: mark what differs from the operator's sets
    std::size_t Next = 0;
    std::vector<std::uint32_t> Shown;
    std::vector<std::uint32_t> Marks;
    std::vector<std::string> Contradictions; // the log's line for each mark
    // The requests no Refresh had checked, first found: name, value asked for, confirmed.
    std::map<std::string, bool, std::less<>> ToCheck;
    std::vector<std::tuple<std::string, bool, bool>> Checks;
    // The selected stream and the one at the top, found again by name in a new list, by row
    // in the same one; the selected row keeps its distance from the top.
    std::optional<std::string> SelectedName;
    std::optional<std::string> TopName;
    std::optional<std::size_t> SelectedRow;
    std::optional<std::size_t> TopRow;
    std::size_t SelectedOffset = 0;
};

TFormMainRules::TFormMainRules(TFormMainView& view, TOpenSettings openSettings)
    : FView(view)
    , FOpenSettings(std::move(openSettings))
    , FAlive(std::make_shared<TFormMainRules*>(this))
    , FChangeRecord(std::make_unique<TChangeRecord>(
          TChangeRecord::DefaultFolder(), FormMainDesign::ProgramName, PROJECT_VERSION))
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
    FCallQueue.SetWakeHook([this] {
        PostHere([this] {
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
    FRecordThread.reset();
    DropListJob();
    FCallQueue.SetWakeHook({});
    FPasswordRead.reset();
    FConnectStore.reset();
    FHostsWrites.clear();
    FSettings.reset();
}

bool TFormMainRules::Guard(const std::function<void()>& handler) noexcept
{
    try {
        handler();
        return true;
    } catch (...) {
        const std::string message = CurrentErrorMessage();
        try {
            FView.ShowError(message);
        } catch (...) {
            // Showing the box failed as well (no memory); carrying on is all that is left.
        }
        return false;
    }
}

void TFormMainRules::PostHere(std::function<void()> call)
{
    FView.Post([alive = std::weak_ptr<TFormMainRules*>(FAlive), call = std::move(call)] {
        if (alive.lock())
            call();
    });
}

void TFormMainRules::PostNextSlice(std::uint64_t generation)
{
    FView.PostWhenIdle([alive = std::weak_ptr<TFormMainRules*>(FAlive), this, generation] {
        if (alive.lock())
            Guard([&] { RunListJob(generation); });
    });
}

void TFormMainRules::FormCreate(const std::function<void(TSettingsStore& settings)>& readOwn)
{
    FSettings = FOpenSettings();
    const std::string host = FSettings->ReadLoginHost();
    FLoginHost = host;
    FView.SetHostText(host);
    ShowCount();
    if (readOwn)
        readOwn(*FSettings);
    ShowRecentHosts(FSettings->ReadRecentHosts());
    // The password may have to come from the keyring, which can take any time (an unlock
    // prompt, a service that hangs): the window opens and answers meanwhile. It is the one
    // kept with this host, never another's.
    StartPasswordRead(host, &TSettingsStore::ReadLoginPassword);
}

void TFormMainRules::StartPasswordRead(const std::string& host, TPasswordRead read)
{
    // Given up before the next begins: giving it up later must not touch the next one.
    FPasswordRead.reset();
    auto password = std::make_shared<std::string>();
    FPasswordReadHost = host;
    FPasswordRead = StartSettingsTask(
        [host, password, read](TSettingsStore& settings) { *password = (settings.*read)(host); },
        [this, host, password](std::exception_ptr failure) {
            FPasswordRead.reset();
            try {
                if (failure)
                    std::rethrow_exception(failure);
            } catch (const EProtectorUnavailable& missing) {
                // A desktop without a keyring is no error: the operator types the password.
                AddInfo("The remembered password cannot be read: " + missing.Reason());
                return;
            }
            // Only ever into the field beside its own host (typing gave the read up already).
            if (FView.HostText() != host)
                return;
            FView.SetPasswordText(*password);
            if (password->empty())
                FFilledFor.reset();
            else
                FFilledFor = host;
        });
}

std::optional<TFormMainRules::TPasswordRead> TFormMainRules::RememberedPasswordOf(
    const std::string& host) const
{
    if (host.empty())
        return std::nullopt;
    if (std::find(FRecentHosts.begin(), FRecentHosts.end(), host) != FRecentHosts.end())
        return &TSettingsStore::ReadRecentHostPassword;
    if (host == FLoginHost)
        return &TSettingsStore::ReadLoginPassword;
    return std::nullopt;
}

void TFormMainRules::FollowHostText()
{
    const std::string host = FView.HostText();
    if (FPasswordRead && FPasswordReadHost != host)
        FPasswordRead.reset();
    if (FFilledFor && *FFilledFor != host) {
        FFilledFor.reset();
        FView.SetPasswordText({});
    }
}

void TFormMainRules::HostEdited()
{
    FollowHostText();
    // Text the program did not fill in is the operator's, and stays.
    if (FFilledFor || FPasswordRead || !FView.PasswordText().empty())
        return;
    const std::string host = FView.HostText();
    if (const auto read = RememberedPasswordOf(host))
        StartPasswordRead(host, *read);
}

void TFormMainRules::RecentHostChosen()
{
    FFilledFor.reset();
    FView.SetPasswordText({});
    StartPasswordRead(FView.HostText(), &TSettingsStore::ReadRecentHostPassword);
}

void TFormMainRules::ShowRecentHosts(std::vector<std::string> hosts)
{
    // Each Connect to the host first in the list hands the same list back.
    if (hosts == FRecentHosts && !FRecentHosts.empty())
        return;
    FRecentHosts = std::move(hosts);
    FView.ShowRecentHosts(FRecentHosts);
}

void TFormMainRules::ChangeRecentHosts(std::function<void(TSettingsStore& settings)> change,
    std::function<void(std::exception_ptr failure)> done)
{
    auto hosts = std::make_shared<std::vector<std::string>>();
    const std::uint64_t id = ++FHostsWriteCount;
    FHostsWrites[id] = StartSettingsTask(
        [change = std::move(change), hosts](TSettingsStore& settings) {
            change(settings);
            *hosts = settings.ReadRecentHosts();
        },
        [this, id, hosts, done = std::move(done)](std::exception_ptr failure) {
            FHostsWrites.erase(id);
            if (!failure)
                ShowRecentHosts(std::move(*hosts));
            done(failure);
        });
}

void TFormMainRules::RememberHost(const std::string& host, const std::string& password)
{
    ChangeRecentHosts(
        // Without a keyring, Connect has said already that no password is remembered.
        [host, password](TSettingsStore& settings) { settings.RememberHost(host, password); },
        [this](std::exception_ptr failure) {
            try {
                if (failure)
                    std::rethrow_exception(failure);
            } catch (const ESettingsError& error) {
                // The connection works; only the list misses it, which the log says.
                AddInfo("The host is not added to the recent hosts: " + std::string(error.what()));
            }
        });
}

TActionState TFormMainRules::ActionForgetHostUpdate() const
{
    return { !FConnectStore && !FView.HostText().empty(), false };
}

void TFormMainRules::ActionForgetHostExecute()
{
    const std::string host = FView.HostText();
    if (!FView.Confirm("Forget the host \"" + host + "\" and the password remembered with it?"))
        return;
    // A password on its way for this host must not arrive after it has been forgotten.
    FPasswordRead.reset();
    // Nor may the session under way with it put it back once the server takes it.
    if (FSession && FSession->Host == host)
        FSession->HostRemembered = true;
    if (host == FLoginHost)
        FLoginHost.clear();
    ChangeRecentHosts([host](TSettingsStore& settings) { settings.ForgetHost(host); },
        [this, host](std::exception_ptr failure) {
            if (failure)
                std::rethrow_exception(failure);
            if (FView.HostText() == host) {
                FView.SetPasswordText({});
                FFilledFor.reset();
            }
        });
}

void TFormMainRules::FormClose()
{
    FPasswordRead.reset();
    FConnectStore.reset();
    FHostsWrites.clear();
    Guard([this] { EndAdminThread(); });
}

void TFormMainRules::PasswordEdited()
{
    FPasswordRead.reset();
    FFilledFor.reset();
}

std::unique_ptr<TSettingsTask> TFormMainRules::StartSettingsTask(
    TSettingsTask::TWork work, TSettingsTask::TDone done)
{
    // A store that was given up on is spent; the next use opens the same settings afresh.
    if (!FSettings || FSettings->Cancelled())
        FSettings = FOpenSettings();
    return std::make_unique<TSettingsTask>(
        FKeyringThread, [this](std::function<void()> call) { PostHere(std::move(call)); },
        FSettings, FOpenSettings, std::move(work),
        [this, done = std::move(done)](std::exception_ptr failure) {
            Guard([&] { done(failure); });
            Guard([this] { UpdateToolbarActions(); });
        });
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
    return { !FPasswordRead && !FConnectStore && !(FAdminThread && FAdminThread->GetConnected()),
        false };
}

void TFormMainRules::ActionConnectExecute()
{
    EndAdminThread();
    FSession.reset();
    FSetByOperator.clear();
    FToConfirm.clear();
    // Whatever the face has told, a password filled in for another host goes nowhere else.
    FollowHostText();
    const std::string host = FView.HostText();
    const std::string password = FView.PasswordText();
    // The thread is made only once both are stored, as one pair, from the texts as they were
    // at the click. Without any keyring on the desktop the host is kept alone, and Connect goes
    // on: a missing keyring is how such a desktop is, not a fault of the operator's.
    auto unremembered = std::make_shared<std::optional<std::string>>();
    FConnectStore = StartSettingsTask(
        [host, password, unremembered](
            TSettingsStore& settings) { *unremembered = settings.WriteLogin(host, password); },
        [this, host, password, unremembered](std::exception_ptr failure) {
            FConnectStore.reset();
            if (failure)
                std::rethrow_exception(failure);
            FLoginHost = host;
            if (*unremembered)
                AddInfo("The password is not remembered: " + **unremembered);
            FSession = TSession { host, password };
            StartAdminThread(host, password);
        });
}

void TFormMainRules::StartAdminThread(const std::string& host, const std::string& password)
{
    TChangeRecorder::TAppend append;
    if (FChangeRecord)
        append = [this](const std::string& host, std::string_view stream, bool available,
                     TChangeOutcome outcome, std::string_view reason) {
            RecordEntry(host, stream, available, outcome, reason);
        };
    FRecorder.emplace(std::move(append), host);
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

std::optional<std::size_t> TFormMainRules::SelectedTableRow() const
{
    const std::optional<std::size_t> shown = FView.SelectedRow();
    if (!shown || *shown >= FShown.Count())
        return std::nullopt;
    return FShown.TableIndex(*shown);
}

TActionState TFormMainRules::ActionAvailableUpdate() const
{
    // Not while many streams are changing: the queue owns the request until it ends. Not while
    // a Refresh's new conversation is on its way: its list would take the change's place.
    if (FChanges || FRefreshing)
        return {};
    const TAvailableState state = AvailableUpdate(FTable, SelectedTableRow());
    return { state.Enabled, state.Checked };
}

void TFormMainRules::ActionAvailableExecute()
{
    if (FChanges || FRefreshing)
        return;
    const std::optional<std::size_t> row = SelectedTableRow();
    // The rows outlive a conversation that ended by itself: a change now could never go out,
    // and the operator hears so rather than seeing the cell flip.
    if (row && FAdminThread && !FAdminThread->GetConnected()) {
        const std::string name(FTable.Name(*row));
        const bool wanted = !FTable.Row(*row).Available;
        AddInfo(name + " availability not sent: " + NotConnectedReason);
        FRecorder->NotSent(name, wanted, NotConnectedReason);
        return;
    }
    if (AvailableExecute(FTable, row, FAdminThread.get())) {
        RememberSet(*row, FTable.Row(*row).Available);
        FRecorder->Raised(FTable.Name(*row), FTable.Row(*row).Available);
        FView.AvailableChanged(*FView.SelectedRow());
    }
}

void TFormMainRules::RememberSet(std::size_t tableRow, bool available)
{
    FSetByOperator.insert_or_assign(std::string(FTable.Name(tableRow)), available);
    FToConfirm.insert_or_assign(std::string(FTable.Name(tableRow)), available);
    FShown.Unmark(tableRow);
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
    FRefreshing = FTable.Count() > 0;
    ShowCount();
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
    if (!FAutoRefresh || FListJob || FAsking || (FAdminThread && FAdminThread->GetTogglePending()))
        return;
    Run(TMainAction::Refresh);
}

TActionState TFormMainRules::ActionSetShownUpdate() const
{
    return { FAdminThread && FAdminThread->GetConnected() && FShown.Count() > 0 && !FChanges
            && !FRefreshing && !FListJob,
        false };
}

void TFormMainRules::ActionSetShownExecute(bool available)
{
    const std::size_t count = FShown.Count();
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
    if (!ActionSetShownUpdate().Enabled || FShown.Count() != count) {
        AddInfo("Change of " + CountText(count) + " not started: " + NotConnectedReason);
        if (FRecorder)
            for (std::size_t shown = 0; shown < FShown.Count(); ++shown)
                FRecorder->NotSent(FShown.Row(shown).Name, available, NotConnectedReason);
        return;
    }
    std::vector<TAvailabilityRequest> requests;
    std::vector<std::uint32_t> rows;
    requests.reserve(count);
    rows.reserve(count);
    for (std::size_t shown = 0; shown < count; ++shown) {
        const std::size_t row = FShown.TableIndex(shown);
        requests.push_back({ std::string(FTable.Row(row).Name), available });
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
    if (FTable.Row(row).Available != available)
        FTable.FlipAvailable(row);
    RememberSet(row, available);
    FRecorder->Raised(FTable.Name(row), available);
    if (const auto shown = FShown.ShownIndex(row))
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
    AddInfo(line);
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
    std::optional<TStrings> copy = FAdminThread->TakeListCopy();
    if (!FRefreshing && FFilter.empty()) {
        DropListJob();
        FView.RowsChanging();
        try {
            if (copy)
                FTable.Adopt(std::move(*copy));
            else
                FTable.Assign(streams);
        } catch (...) {
            FTable.Clear();
            FShown.ShowAll();
            FView.RowsChanged();
            throw;
        }
        FShown.ShowAll();
        FShown.SetMarks({});
        FView.RowsChanged();
        FListTime = std::chrono::system_clock::now();
        ShowCount();
        return;
    }
    if (copy)
        FIncoming.Adopt(std::move(*copy));
    else
        FIncoming.Assign(streams);
    FListTime = std::chrono::system_clock::now();
    StartListJob(true);
}

void TFormMainRules::ShowStatus(const std::string& text, TStatusKind kind)
{
    FRecorder->Status(text, kind);
    AddInfo(text);
    // The first time the server takes this Connect's password (not again at each Refresh).
    if (kind == TStatusKind::Authorized && FSession && !FSession->HostRemembered) {
        FSession->HostRemembered = true;
        RememberHost(FSession->Host, FSession->Password);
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

void TFormMainRules::FilterEdited(std::string foldedText)
{
    if (foldedText == FFilter)
        return;
    FFilter = std::move(foldedText);
    // A new list still being worked out is worked out again with the new text.
    StartListJob(FListJob && FListJob->Incoming);
}

void TFormMainRules::ShowCount()
{
    std::string text = std::to_string(FShown.Count()) + " of " + CountText(FTable.Count());
    if (FRefreshing && FListTime)
        text += ", as of " + ClockText(*FListTime, "%H:%M:%S", false);
    FView.ShowCount(text);
}

void TFormMainRules::StartListJob(bool incoming)
{
    auto job = std::make_unique<TListJob>(incoming,
        TNameFilter(FFilter, [this](std::string_view name) { return FView.FoldName(name); }),
        !FFilter.empty(), incoming && FRefreshing && !FSetByOperator.empty());
    // Where the operator is: the selected row and the top one.
    const std::optional<std::size_t> selected = FView.SelectedRow();
    const std::size_t top = FView.TopRow();
    if (selected && *selected < FShown.Count()) {
        job->SelectedOffset = *selected >= top ? *selected - top : 0;
        job->SelectedRow = FShown.TableIndex(*selected);
    }
    if (top < FShown.Count())
        job->TopRow = FShown.TableIndex(top);
    if (incoming) {
        // Only a Refresh keeps the place: after Connect the table started empty.
        if (FRefreshing && job->SelectedRow)
            job->SelectedName = std::string(FTable.Row(*job->SelectedRow).Name);
        if (FRefreshing && job->TopRow)
            job->TopName = std::string(FTable.Row(*job->TopRow).Name);
        job->SelectedRow.reset();
        job->TopRow.reset();
    }
    if (job->Compare)
        job->ToCheck = FToConfirm;
    FListJob = std::move(job);
    // A new list has taken the window thread already (its delivery): its first slice comes after
    // what waits meanwhile.
    if (incoming)
        PostNextSlice(++FListJobGeneration);
    else
        RunListJob(++FListJobGeneration);
}

void TFormMainRules::RunListJob(std::uint64_t generation)
{
    if (!FListJob || generation != FListJobGeneration)
        return;
    TListJob& job = *FListJob;
    const TStreamTable& source = job.Incoming ? FIncoming : FTable;
    const auto sliceEnd = TSteadyClock::now() + ListSlice;
    const std::size_t count = source.Count();
    const std::size_t first = job.Next;
    std::size_t bytes = 0;
    while (job.Next < count) {
        const std::size_t row = job.Next++;
        const std::string_view name = source.Name(row);
        bytes += name.size();
        if (job.Filtering && job.Filter.Matches(name))
            job.Shown.push_back(std::uint32_t(row));
        if (job.Compare && !job.ToCheck.empty()) {
            if (const auto check = job.ToCheck.find(name); check != job.ToCheck.end()) {
                job.Checks.emplace_back(
                    check->first, check->second, check->second == source.Row(row).Available);
                job.ToCheck.erase(check);
            }
        }
        if (job.Compare) {
            const auto set = FSetByOperator.find(name);
            if (set != FSetByOperator.end() && set->second != source.Row(row).Available) {
                const bool available = !set->second;
                job.Marks.push_back(std::uint32_t(row));
                job.Contradictions.push_back(std::string(name) + " availability is "
                    + std::string(TStreamTable::AvailableText(available))
                    + " after the refresh, not "
                    + std::string(TStreamTable::AvailableText(set->second)) + " as set");
            }
        }
        if (job.SelectedName && !job.SelectedRow && name == *job.SelectedName)
            job.SelectedRow = row;
        if (job.TopName && !job.TopRow && name == *job.TopName)
            job.TopRow = row;
        if (job.Next % RowsBetweenClockReads == 0 || bytes >= BytesBetweenClockReads) {
            bytes = 0;
            if (TSteadyClock::now() >= sliceEnd) {
                PostNextSlice(generation);
                return;
            }
        }
    }
    // The view's reset takes its own time: after a later slice that has used half of its own, the
    // rows change in a call of their own. A job done in its first slice shows its rows at once.
    if (first > 0 && job.Next > first && TSteadyClock::now() >= sliceEnd - ListSlice / 2) {
        PostNextSlice(generation);
        return;
    }
    FinishListJob();
}

void TFormMainRules::FinishListJob()
{
    std::unique_ptr<TListJob> job = std::move(FListJob);
    FView.RowsChanging();
    if (job->Incoming) {
        FTable = std::move(FIncoming);
        FIncoming.Clear();
        FShown.SetMarks(std::move(job->Marks));
        FRefreshing = false;
    }
    if (job->Filtering)
        FShown.Show(std::move(job->Shown));
    else
        FShown.ShowAll();
    FView.RowsChanged();

    std::optional<std::size_t> selected;
    if (job->SelectedRow)
        selected = FShown.ShownIndex(*job->SelectedRow);
    FView.SelectRow(selected);
    if (selected)
        FView.SetTopRow(*selected - std::min(job->SelectedOffset, *selected));
    else if (job->TopRow)
        if (const auto top = FShown.ShownIndex(*job->TopRow))
            FView.SetTopRow(*top);
    ShowCount();
    for (const std::string& line : job->Contradictions)
        AddInfo(line);
    for (const auto& [name, available, confirmed] : job->Checks) {
        FToConfirm.erase(name);
        FRecorder->Checked(name, available, confirmed);
    }
}

void TFormMainRules::DropListJob() noexcept
{
    FListJob.reset();
    ++FListJobGeneration;
    FIncoming.Clear();
}

void TFormMainRules::RecordEntry(const std::string& host, std::string_view stream, bool available,
    TChangeOutcome outcome, std::string_view reason)
{
    FLogAfterRecord.push_back(std::nullopt);
    FRecordThread->Start([this, record = FChangeRecord, host, stream = std::string(stream),
                             available, outcome, reason = std::string(reason)] {
        std::string failure;
        try {
            record->Append(host, stream, available, outcome, reason);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        PostHere([this, failure = std::move(failure)] { RecordWritten(failure); });
    });
}

void TFormMainRules::RecordWritten(const std::string& failure)
{
    // Writes end in the order begun: the first mark is this one's.
    FLogAfterRecord.pop_front();
    // Never in the way of the change itself: the operator reads why in the log.
    if (!failure.empty())
        ShowLogLine(failure);
    while (!FLogAfterRecord.empty() && FLogAfterRecord.front()) {
        ShowLogLine(*FLogAfterRecord.front());
        FLogAfterRecord.pop_front();
    }
}

void TFormMainRules::AddInfo(const std::string& text)
{
    if (!FLogAfterRecord.empty())
        FLogAfterRecord.push_back(text);
    else
        ShowLogLine(text);
}

void TFormMainRules::AddLogLine(std::string_view text)
{
    FView.AddLogLine(text);
    if (const auto drop = FLogTail.Added())
        FView.DropLogHead(drop->Lines, drop->Notice);
}

void TFormMainRules::ShowLogLine(const std::string& text)
{
    // A socket error's own CR LF shows as the two lines it reads as. Any other line break or
    // control character may be the server's (a stream's name is) and shows as its mark, so a
    // status is always one line and cannot pass for another.
    if (const auto socketError = SocketApi::SplitSocketErrorText(text)) {
        AddLogLine(socketError->first);
        AddLogLine(socketError->second);
    } else {
        AddLogLine(text);
    }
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
    ClearTable();
}

void TFormMainRules::ClearTable()
{
    DropListJob();
    FRefreshing = false;
    FListTime.reset();
    if (FTable.Count() != 0) {
        FView.RowsChanging();
        FTable.Clear();
        FShown.ShowAll();
        FShown.SetMarks({});
        FView.RowsChanged();
    }
    ShowCount();
}
