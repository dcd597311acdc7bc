// SPDX-License-Identifier: MIT
#pragma once

#include "core/SettingsStore.h"

#include <memory>
#include <string>

// The current user's settings store for the application key (e.g. "Software\\Kivo\\") on this
// platform: on Linux an INI file under the XDG config folder and the desktop's Secret Service,
// on Windows the registry and the data protection API.
std::unique_ptr<TSettingsStore> OpenUserSettings(const std::string& applicationKey,
    TSettingsStore::TAccess access = TSettingsStore::TAccess::ReadWrite);
