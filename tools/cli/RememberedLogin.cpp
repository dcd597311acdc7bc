// SPDX-License-Identifier: MIT
#include "RememberedLogin.h"

#include "CallWithin.h"
#include "core/SettingNames.h"
#include "core/SettingsStore.h"
#include "platform/UserSettings.h"

TRememberedLogin::TRememberedLogin()
    : FStore(OpenUserSettings(SettingsApplicationKey, TSettingsStore::TAccess::ReadOnly))
{ }

TRememberedLogin::~TRememberedLogin() = default;

std::string TRememberedLogin::Host()
{
    return FStore->ReadLoginHost();
}

bool TRememberedLogin::HoldsPassword()
{
    return FStore->HoldsLoginPassword();
}

std::string TRememberedLogin::Password(
    const std::string& host, std::chrono::steady_clock::time_point deadline)
{
    // The lambda copies host, because a read that outlives the deadline may still run after the
    // caller's string is gone.
    return ReadWithin(
        [host](TSettingsStore& store) { return store.ReadLoginPassword(host); }, deadline);
}

std::optional<std::string> TRememberedLogin::RecentPassword(
    const std::string& host, std::chrono::steady_clock::time_point deadline)
{
    std::string password = ReadWithin(
        [host](TSettingsStore& store) { return store.ReadRecentHostPassword(host); }, deadline);
    // An empty string from the store means no password, so a caller never receives an empty one as
    // a value.
    if (password.empty())
        return std::nullopt;
    return password;
}

std::string TRememberedLogin::ReadWithin(std::function<std::string(TSettingsStore&)> read,
    std::chrono::steady_clock::time_point deadline)
{
    // A keyring that never answers (or a bus that never speaks) may keep the read past the
    // deadline; the read owns the store it uses.
    auto password = CallWithin<std::string>(
        [store = FStore, read = std::move(read)] { return read(*store); }, deadline);
    // An empty optional means the deadline passed; a password that is merely empty still arrives
    // as a value. The abandoned read shares ownership of the store, so cancelling it here is
    // followed by no dangling use, even if this object is destroyed first. Exceptions from the
    // read itself pass through CallWithin to the caller.
    if (!password) {
        FStore->Cancel();
        throw ERememberedTimeout(GetDataFailedText(PasswordValueName)
            + ": the Secret Service (desktop keyring) did not answer in time");
    }
    return std::move(*password);
}

std::optional<std::string> RememberLogin(const std::string& host, const std::string& password)
{
    // Opens a store of its own, without the ReadOnly access that TRememberedLogin asks for.
    return OpenUserSettings(SettingsApplicationKey)->WriteLogin(host, password);
}
