#include "platform/UserSettings.h"

#include "platform/SecretStore.h"
#include "platform/SettingsIniFile.h"

std::unique_ptr<TSettingsStore> OpenUserSettings(const std::string& applicationKey)
{
    return std::make_unique<TSettingsStore>(
        std::make_unique<TSettingsIniFile>(applicationKey), std::make_unique<TSecretStore>());
}
