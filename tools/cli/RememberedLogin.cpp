// SPDX-License-Identifier: MIT
#include "RememberedLogin.h"

#include "core/SettingNames.h"
#include "core/SettingsStore.h"
#include "platform/UserSettings.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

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
    struct TRead
    {
        std::mutex Mutex;
        std::condition_variable Done;
        bool Finished = false;
        std::string Password;
        std::exception_ptr Failure;
    };
    // The read runs on a thread of its own, which owns what it uses: a keyring that never
    // answers (or a bus that never speaks) may keep it past the deadline, and the process ends
    // without waiting for it.
    auto read = std::make_shared<TRead>();
    std::thread([store = FStore, host, read] {
        std::string password;
        std::exception_ptr failure;
        try {
            password = store->ReadLoginPassword(host);
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard lock(read->Mutex);
        read->Password = std::move(password);
        read->Failure = failure;
        read->Finished = true;
        read->Done.notify_all();
    }).detach();

    std::unique_lock lock(read->Mutex);
    if (!read->Done.wait_until(lock, deadline, [&] { return read->Finished; })) {
        FStore->Cancel();
        throw ERememberedTimeout(GetDataFailedText(PasswordValueName)
            + ": the Secret Service (desktop keyring) did not answer in time");
    }
    if (read->Failure)
        std::rethrow_exception(read->Failure);
    return std::move(read->Password);
}

std::optional<std::string> RememberLogin(const std::string& host, const std::string& password)
{
    return OpenUserSettings(SettingsApplicationKey)->WriteLogin(host, password);
}
