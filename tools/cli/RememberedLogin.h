// SPDX-License-Identifier: MIT
#pragma once

#include "core/KivoError.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class TSettingsStore;

// Raised when the Secret Service has not answered by the deadline.
class ERememberedTimeout final : public EKivoError
{
public:
    using EKivoError::EKivoError;
};

// What the KivoAdmin window remembers of its last Connect, read through the window's own
// settings code: reading never writes, nor even creates the file. Failures raise ESettingsError
// with the window's texts.
class TRememberedLogin final
{
public:
    TRememberedLogin();
    ~TRememberedLogin();
    TRememberedLogin(const TRememberedLogin&) = delete;
    TRememberedLogin& operator=(const TRememberedLogin&) = delete;

    // Empty when none is remembered.
    std::string Host();
    bool HoldsPassword();
    // The password remembered with host (empty when none is), waiting for the keyring no
    // longer than the deadline. A keyring call still going then is given up and left behind.
    std::string Password(const std::string& host, std::chrono::steady_clock::time_point deadline);
    // The password the window remembers with host among the hosts it connected to before;
    // empty when it keeps none for it. Waits as Password does.
    std::optional<std::string> RecentPassword(
        const std::string& host, std::chrono::steady_clock::time_point deadline);

private:
    std::string ReadWithin(std::function<std::string(TSettingsStore&)> read,
        std::chrono::steady_clock::time_point deadline);

    std::shared_ptr<TSettingsStore> FStore;
};

// Writes host and password as the window's Connect does (one pair); the reason when there is
// no keyring here to keep the password in (the host is then kept alone). Throws ESettingsError.
std::optional<std::string> RememberLogin(const std::string& host, const std::string& password);
