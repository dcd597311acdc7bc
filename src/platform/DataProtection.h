// SPDX-License-Identifier: MIT
#pragma once

#include "core/SettingsBackend.h"

// The password's protection on Windows: the data protection API (CryptProtectData) in the
// current user's scope. The protected form is the opaque blob it returns, which only the same
// user on the same machine can turn back, and only with the host it was given with (the host
// is the blob's entropy); the store keeps it as binary, and nothing is kept anywhere else. It
// answers at once, so there is nothing for Cancel to cut short.
class TDataProtector final : public TSettingsProtector
{
public:
    std::string Protect(const TSecretRef& ref, const std::string& text) override;
    std::string Unprotect(const TSecretRef& ref, const std::string& storedForm) override;
    THeldSecret Held(const TSecretRef& ref) noexcept override;
    void Restore(const TSecretRef& ref, const THeldSecret& held) noexcept override;
    // The blob is the store's value alone: it goes with the value.
    void Forget(const TSecretRef&) override { }
    void Cancel() noexcept override;
};
