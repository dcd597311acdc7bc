// SPDX-License-Identifier: MIT
#pragma once

#include "window/FormMainView.h"
#include "window/LogRules.h"
#include "window/RulesCore.h"
#include "window/SettingsTask.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TSettingsStore;

// The host and password fields and the hosts connected to before: the last Connect's host at
// start and its password once the keyring answers, a password only ever beside the host it
// was kept with (the one the program filled in leaves when the host changes, and the one kept
// for the new host comes), and the recent hosts' list, each with its own password, changed
// off the window thread.
class TLoginRules final
{
public:
    TLoginRules(TRulesCore& core, TLogRules& log);
    ~TLoginRules();
    TLoginRules(const TLoginRules&) = delete;
    TLoginRules& operator=(const TLoginRules&) = delete;

    // At start: the remembered host now, the recent hosts, and the host's password on its way.
    void FormCreate(TSettingsStore& settings);
    // Every read and write still waiting for the keyring is given up.
    void FormClose() noexcept;
    // ended runs once the start-up read of the password is over (its error box, if any, closed),
    // at once if it is over already or never began.
    void WhenStartReadEnds(std::function<void()> ended);
    // The face has waited long enough (a keyring that prompts or hangs): what waits runs now,
    // once, and the read goes on, its password still coming into the field.
    void StartReadWaitOver();

    // The operator typed in the password edit: what they type wins over the password still on
    // its way, and stays whatever host is typed next.
    void PasswordEdited();
    // The operator changed the host field's text.
    void HostEdited();
    // The operator picked a host of the drop-down (the field shows it now).
    void RecentHostChosen();
    // The password field holds only what belongs to the host field's text: a password the
    // program filled in for another host leaves it, a read for another host is given up.
    void FollowHostText();

    // A remembered password on its way into the field.
    bool PasswordComing() const noexcept { return FPasswordRead != nullptr; }
    // A Connect stored host as the last Connect's.
    void LoginStored(const std::string& host) { FLoginHost = host; }
    // The server took the password: host goes first in the recent hosts.
    void RememberHost(const std::string& host, const std::string& password);

    // File > Forget This Host...: enabled while a host is typed and no Connect is storing;
    // forgetting(host) is told before the host is taken off the list.
    TActionState ForgetHostUpdate(bool connectStoring) const;
    void ForgetHostExecute(const std::function<void(const std::string& host)>& forgetting);

private:
    // Reads the password for host in the background into the password field: read is
    // ReadLoginPassword or ReadRecentHostPassword.
    using TPasswordRead = std::string (TSettingsStore::*)(const std::string& host);
    void StartPasswordRead(const std::string& host, TPasswordRead read);
    // What the read brought, or its failure: into the password field beside its own host.
    void PasswordArrived(
        const std::string& host, const std::string& password, std::exception_ptr failure);
    void GiveUpPasswordRead();
    void EndStartRead();
    // Where the password remembered for host is read from, if one may be: the recent hosts'
    // own, else the last Connect's pair.
    std::optional<TPasswordRead> RememberedPasswordOf(const std::string& host) const;
    // Runs change on the settings off the window thread, then shows the recent hosts as they
    // are after it; done gets its end on the window thread, guarded.
    void ChangeRecentHosts(std::function<void(TSettingsStore& settings)> change,
        std::function<void(std::exception_ptr failure)> done);
    void ShowRecentHosts(std::vector<std::string> hosts);

    TRulesCore& FCore;
    TFormMainView& FView;
    TLogRules& FLog;
    // The remembered password on its way from the keyring, and the host it is for.
    std::unique_ptr<TSettingsTask> FPasswordRead;
    std::string FPasswordReadHost;
    // The recent hosts' list being changed (a host remembered or forgotten).
    std::map<std::uint64_t, std::unique_ptr<TSettingsTask>> FHostsWrites;
    std::uint64_t FHostsWriteCount = 0;
    std::vector<std::string> FRecentHosts;
    // The host of the last Connect's pair as the settings hold it.
    std::string FLoginHost;
    // The host the program filled the password field in for; none when the field is empty or
    // holds what the operator typed, which stays whatever host is typed next.
    std::optional<std::string> FFilledFor;
    // The read FormCreate began has not ended yet, and what waits for it.
    bool FStartReadPending = false;
    bool FStartReadAnswered = false; // its end being shown (an error box open)
    std::function<void()> FStartReadEnded;
};
