// SPDX-License-Identifier: MIT
#include "window/LoginRules.h"

#include "core/SettingsStore.h"

#include <algorithm>
#include <utility>

TLoginRules::TLoginRules(TRulesCore& core, TLogRules& log)
    : FCore(core)
    , FView(core.View())
    , FLog(log)
{ }

TLoginRules::~TLoginRules()
{
    FormClose();
}

void TLoginRules::FormCreate(TSettingsStore& settings)
{
    const std::string host = settings.ReadLoginHost();
    FLoginHost = host;
    FView.SetHostText(host);
    ShowRecentHosts(settings.ReadRecentHosts());
    // The password may have to come from the keyring, which can take any time (an unlock
    // prompt, a service that hangs): the window answers meanwhile. It is the one kept with this
    // host, never another's.
    StartPasswordRead(host, &TSettingsStore::ReadLoginPassword);
    FStartReadPending = true;
}

void TLoginRules::FormClose() noexcept
{
    GiveUpPasswordRead();
    FHostsWrites.clear();
}

void TLoginRules::WhenStartReadEnds(std::function<void()> ended)
{
    if (FStartReadPending)
        FStartReadEnded = std::move(ended);
    else
        ended();
}

void TLoginRules::StartReadWaitOver()
{
    if (FStartReadAnswered)
        return;
    if (auto ended = std::exchange(FStartReadEnded, {}))
        FCore.Guard(ended);
}

void TLoginRules::EndStartRead()
{
    if (!FStartReadPending)
        return;
    FStartReadPending = false;
    FStartReadAnswered = false;
    StartReadWaitOver();
}

void TLoginRules::GiveUpPasswordRead()
{
    FPasswordRead.reset();
    // The start-up read given up is over too: nothing more comes of it.
    EndStartRead();
}

void TLoginRules::StartPasswordRead(const std::string& host, TPasswordRead read)
{
    // Given up before the next begins: giving it up later must not touch the next one.
    GiveUpPasswordRead();
    auto password = std::make_shared<std::string>();
    FPasswordReadHost = host;
    FPasswordRead = FCore.StartSettingsTask(
        [host, password, read](TSettingsStore& settings) { *password = (settings.*read)(host); },
        [this, host, password](std::exception_ptr failure) {
            FPasswordRead.reset();
            // Its error box, if any, comes first: what waits for the start-up read follows it,
            // and the face's wait ending while the box is open does not bring it on.
            FStartReadAnswered = FStartReadPending;
            FCore.Guard([&] { PasswordArrived(host, *password, failure); });
            EndStartRead();
        });
}

void TLoginRules::PasswordArrived(
    const std::string& host, const std::string& password, std::exception_ptr failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const EProtectorUnavailable& missing) {
        // A desktop without a keyring is no error: the operator types the password.
        FLog.AddInfo("The remembered password cannot be read: " + missing.Reason());
        return;
    }
    // Only ever into the field beside its own host (typing gave the read up already).
    if (FView.HostText() != host)
        return;
    FView.SetPasswordText(password);
    if (password.empty())
        FFilledFor.reset();
    else
        FFilledFor = host;
}

std::optional<TLoginRules::TPasswordRead> TLoginRules::RememberedPasswordOf(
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

void TLoginRules::FollowHostText()
{
    const std::string host = FView.HostText();
    if (FPasswordRead && FPasswordReadHost != host)
        GiveUpPasswordRead();
    if (FFilledFor && *FFilledFor != host) {
        FFilledFor.reset();
        FView.SetPasswordText({});
    }
}

void TLoginRules::HostEdited()
{
    FollowHostText();
    // Text the program did not fill in is the operator's, and stays.
    if (FFilledFor || FPasswordRead || !FView.PasswordText().empty())
        return;
    const std::string host = FView.HostText();
    if (const auto read = RememberedPasswordOf(host))
        StartPasswordRead(host, *read);
}

void TLoginRules::RecentHostChosen()
{
    FFilledFor.reset();
    FView.SetPasswordText({});
    StartPasswordRead(FView.HostText(), &TSettingsStore::ReadRecentHostPassword);
}

void TLoginRules::PasswordEdited()
{
    GiveUpPasswordRead();
    FFilledFor.reset();
}

void TLoginRules::ShowRecentHosts(std::vector<std::string> hosts)
{
    // Each Connect to the host first in the list hands the same list back.
    if (hosts == FRecentHosts && !FRecentHosts.empty())
        return;
    FRecentHosts = std::move(hosts);
    FView.ShowRecentHosts(FRecentHosts);
}

void TLoginRules::ChangeRecentHosts(std::function<void(TSettingsStore& settings)> change,
    std::function<void(std::exception_ptr failure)> done)
{
    auto hosts = std::make_shared<std::vector<std::string>>();
    const std::uint64_t id = ++FHostsWriteCount;
    FHostsWrites[id] = FCore.StartSettingsTask(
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

void TLoginRules::RememberHost(const std::string& host, const std::string& password)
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
                FLog.AddInfo(
                    "The host is not added to the recent hosts: " + std::string(error.what()));
            }
        });
}

TActionState TLoginRules::ForgetHostUpdate(bool connectStoring) const
{
    return { !connectStoring && !FView.HostText().empty(), false };
}

void TLoginRules::ForgetHostExecute(const std::function<void(const std::string& host)>& forgetting)
{
    const std::string host = FView.HostText();
    if (!FView.Confirm("Forget the host \"" + host + "\" and the password remembered with it?"))
        return;
    // A password on its way for this host must not arrive after it has been forgotten.
    GiveUpPasswordRead();
    forgetting(host);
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
