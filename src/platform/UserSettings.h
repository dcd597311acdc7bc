#pragma once

#include "core/SettingsStore.h"

#include <memory>
#include <string>

// The current user's settings store for the application key (e.g. "Software\\Kivo\\") on this
// platform: here an INI file under the XDG config folder and the desktop's Secret Service; a
// Windows build pairs the registry and DPAPI instead.
std::unique_ptr<TSettingsStore> OpenUserSettings(const std::string& applicationKey);
