// SPDX-License-Identifier: MIT
#pragma once

#include "core/SettingsBackend.h"

#include <memory>

// Keeps protected values in the desktop's Secret Service (GNOME Keyring, KWallet...) through
// libsecret. The store itself keeps only SecretStoreTag in their place. Items carry the schema
// SecretStoreSchemaName and the attributes "settings-file", "section", "value" and "host", so
// two settings files never share a secret and a password is only found for its own host.
inline constexpr const char* SecretStoreSchemaName = "org.kivo.KivoAdmin.Password";
inline constexpr const char* SecretStoreTag = "SecretService";

class TSecretStore final : public TSettingsProtector
{
public:
    TSecretStore();
    ~TSecretStore() override;
    TSecretStore(const TSecretStore&) = delete;
    TSecretStore& operator=(const TSecretStore&) = delete;

    std::string Protect(const TSecretRef& ref, const std::string& text) override;
    std::string Unprotect(const TSecretRef& ref, const std::string& storedForm) override;
    THeldSecret Held(const TSecretRef& ref) noexcept override;
    void Restore(const TSecretRef& ref, const THeldSecret& held) noexcept override;
    void Forget(const TSecretRef& ref) override;
    void ForgetHost(const std::string& location, const std::string& host,
        const std::vector<TSecretRef>& places) override;
    // Items of the schema that carry no "host" attribute, as the program once wrote them.
    std::optional<std::string> UnprotectUnhosted(
        const TSecretRef& ref, const std::string& storedForm) override;
    void ForgetUnhosted(const std::string& location) override;
    void Cancel() noexcept override;

private:
    // Holds libsecret's GCancellable; GLib's headers stay out of this one, which Qt code includes.
    struct TCancellable;
    std::unique_ptr<TCancellable> FCancellable;
};
