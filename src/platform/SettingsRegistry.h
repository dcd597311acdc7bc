// SPDX-License-Identifier: MIT
#pragma once

#include "core/SettingsBackend.h"

#include <windows.h>

// The settings in the current user's registry: the application key (e.g. "Software\\Kivo\\")
// under HKEY_CURRENT_USER, held open for the backend's life; a section is a subkey of it,
// opened for each read or write and closed again. Text is a REG_SZ value (8-bit, the system's
// ANSI code page, its NUL counted), a protected form a REG_BINARY value.
class TSettingsRegistry final : public TSettingsBackend
{
public:
    // The registry functions used, in one replaceable table: tests make them fail in ways a
    // healthy registry will not on demand.
    struct TCalls
    {
        decltype(&::RegCreateKeyExA) CreateKey;
        decltype(&::RegOpenKeyExA) OpenKey;
        decltype(&::RegQueryValueExA) QueryValue;
        decltype(&::RegSetValueExA) SetValue;
        decltype(&::RegCloseKey) CloseKey;
        decltype(&::RegDeleteValueA) DeleteValue;
    };
    static const TCalls& SystemCalls();

    explicit TSettingsRegistry(std::string applicationKey, const TCalls& calls = SystemCalls());
    ~TSettingsRegistry() override; // closes the application key; writes nothing

    TSettingsRegistry(const TSettingsRegistry&) = delete;
    TSettingsRegistry& operator=(const TSettingsRegistry&) = delete;

    void OpenApplicationKey() override;
    void OpenExistingApplicationKey() override;
    void CreateSection(const std::string& section) override;
    std::optional<TSettingsValue> ReadValue(
        const std::string& section, const std::string& name) override;
    void WriteValue(
        const std::string& section, const std::string& name, const TSettingsValue& value) override;
    void RemoveValue(const std::string& section, const std::string& name) override;
    std::string Location() const override;

private:
    std::string FApplicationKey;
    TCalls FCalls;
    HKEY FKey = nullptr;
};
