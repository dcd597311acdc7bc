// SPDX-License-Identifier: MIT
#include "platform/UserSettings.h"

#if defined(_WIN32)
#include "platform/DataProtection.h"
#include "platform/SettingsRegistry.h"

std::unique_ptr<TSettingsStore> OpenUserSettings(
    const std::string& applicationKey, TSettingsStore::TAccess access)
{
    // Both parts are passed on as temporary unique_ptrs, so nothing here keeps hold of them; the
    // key names the registry location and goes to the backend alone.
    return std::make_unique<TSettingsStore>(std::make_unique<TSettingsRegistry>(applicationKey),
        std::make_unique<TDataProtector>(), access);
}
#else
#include "platform/SecretStore.h"
#include "platform/SettingsIniFile.h"

std::unique_ptr<TSettingsStore> OpenUserSettings(
    const std::string& applicationKey, TSettingsStore::TAccess access)
{
    // The signature matches the other branch, so callers need no platform test of their own.
    return std::make_unique<TSettingsStore>(std::make_unique<TSettingsIniFile>(applicationKey),
        std::make_unique<TSecretStore>(), access);
}
#endif
