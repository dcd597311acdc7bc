// SPDX-License-Identifier: MIT
#include "window/FormMainRules.h"

#include "core/CallQueue.h"
#include "core/SettingsStore.h"
#include "core/SocketApi.h"
#include "core/UnitAdminThread.h"
#include "window/ErrorText.h"

TFormMainRules::TFormMainRules(TFormMainView& view, TOpenSettings openSettings)
    : FView(view)
    , FOpenSettings(std::move(openSettings))
    , FAlive(std::make_shared<TFormMainRules*>(this))
{
    // Each call the admin thread hands over wakes the window thread, which runs the queue and
    // then the toolbar's rules, as the connected flag may have changed.
    TCallQueue::Main().SetWakeHook([this] {
        PostHere([this] {
            TCallQueue::Main().RunPending();
            Guard([this] { UpdateToolbarActions(); });
        });
    });
}

TFormMainRules::~TFormMainRules()
{
    Guard([this] { EndAdminThread(); });
    TCallQueue::Main().SetWakeHook({});
    FPasswordRead.reset();
    FConnectStore.reset();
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

void TFormMainRules::FormCreate(const std::function<void(TSettingsStore& settings)>& readOwn)
{
    FSettings = FOpenSettings();
    const std::string host = FSettings->ReadLoginHost();
    FView.SetHostText(host);
    if (readOwn)
        readOwn(*FSettings);
    // The password may have to come from the keyring, which can take any time (an unlock
    // prompt, a service that hangs): the window opens and answers meanwhile. It is the one
    // kept with this host, never another's.
    auto password = std::make_shared<std::string>();
    FPasswordRead = StartSettingsTask(
        [host, password](
            TSettingsStore& settings) { *password = settings.ReadLoginPassword(host); },
        [this, password](std::exception_ptr failure) {
            FPasswordRead.reset();
            try {
                if (failure)
                    std::rethrow_exception(failure);
            } catch (const EProtectorUnavailable& missing) {
                // A desktop without a keyring is no error: the operator types the password.
                AddInfo("The remembered password cannot be read: " + missing.Reason());
                return;
            }
            FView.SetPasswordText(*password);
        });
}

void TFormMainRules::FormClose()
{
    FPasswordRead.reset();
    FConnectStore.reset();
    Guard([this] { EndAdminThread(); });
}

void TFormMainRules::PasswordEdited()
{
    FPasswordRead.reset();
}

std::unique_ptr<TSettingsTask> TFormMainRules::StartSettingsTask(
    TSettingsTask::TWork work, TSettingsTask::TDone done)
{
    // A store that was given up on is spent; the next use opens the same settings afresh.
    if (!FSettings || FSettings->Cancelled())
        FSettings = FOpenSettings();
    return std::make_unique<TSettingsTask>(
        FKeyringThread, [this](std::function<void()> call) { PostHere(std::move(call)); },
        FSettings, std::move(work),
        [this, done = std::move(done)](std::exception_ptr failure) {
            Guard([&] { done(failure); });
            Guard([this] { UpdateToolbarActions(); });
        });
}

TActionState TFormMainRules::Update(TMainAction action)
{
    TActionState state;
    switch (action) {
    case TMainAction::Connect:
        state = ActionConnectUpdate();
        break;
    case TMainAction::Disconnect:
        state = ActionDisconnectUpdate();
        break;
    case TMainAction::Available:
        state = ActionAvailableUpdate();
        break;
    case TMainAction::Exit:
    case TMainAction::About:
        // No update rule: always enabled.
        state.Enabled = true;
        break;
    }
    FView.ShowActionState(action, state);
    return state;
}

void TFormMainRules::Execute(TMainAction action)
{
    switch (action) {
    case TMainAction::Connect:
        ActionConnectExecute();
        break;
    case TMainAction::Disconnect:
        ActionDisconnectExecute();
        break;
    case TMainAction::Available:
        ActionAvailableExecute();
        break;
    case TMainAction::Exit:
        ActionExitExecute();
        break;
    case TMainAction::About:
        ActionAboutExecute();
        break;
    }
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
    Update(TMainAction::Connect);
    Update(TMainAction::Disconnect);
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
            if (*unremembered)
                AddInfo("The password is not remembered: " + **unremembered);
            StartAdminThread(host, password);
        });
}

void TFormMainRules::StartAdminThread(const std::string& host, const std::string& password)
{
    FAdminThread = std::make_unique<TAdminThread>(host, password);
    FAdminThread->SetOnStreamList([this](const TStrings& streams) { ShowStreamList(streams); });
    FAdminThread->SetPrepareListCopy(true);
    FAdminThread->SetOnStatus([this](const std::string& text, TStatusKind) { AddInfo(text); });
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
}

TActionState TFormMainRules::ActionAvailableUpdate() const
{
    const TAvailableState state = AvailableUpdate(FTable, FView.SelectedRow());
    return { state.Enabled, state.Checked };
}

void TFormMainRules::ActionAvailableExecute()
{
    const std::optional<std::size_t> row = FView.SelectedRow();
    if (AvailableExecute(FTable, row, FAdminThread.get()))
        FView.AvailableChanged(*row);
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
    FView.RowsChanging();
    try {
        // The thread has made the table's copy already; the window thread only swaps it in.
        if (std::optional<TStrings> copy = FAdminThread->TakeListCopy())
            FTable.Adopt(std::move(*copy));
        else
            FTable.Assign(streams);
    } catch (...) {
        FTable.Clear();
        FView.RowsChanged();
        throw;
    }
    FView.RowsChanged();
}

void TFormMainRules::AddInfo(const std::string& text)
{
    // A socket error's own CR LF shows as the two lines it reads as. Any other line break or
    // control character may be the server's (a stream's name is) and shows as its mark, so a
    // status is always one line and cannot pass for another.
    if (const auto socketError = SocketApi::SplitSocketErrorText(text)) {
        FView.AddLogLine(socketError->first);
        FView.AddLogLine(socketError->second);
    } else {
        FView.AddLogLine(text);
    }
}

void TFormMainRules::EndAdminThread()
{
    if (!FAdminThread)
        return;
    FAdminThread->Terminate();
    FAdminThread->WaitFor();
    FAdminThread.reset();
    ClearTable();
}

void TFormMainRules::ClearTable()
{
    if (FTable.Count() == 0)
        return;
    FView.RowsChanging();
    FTable.Clear();
    FView.RowsChanged();
}
