// SPDX-License-Identifier: MIT
#include "core/SettingsStore.h"

#include "core/SettingNames.h"

#include <stdexcept>

TSettingsStore::TSettingsStore(std::unique_ptr<TSettingsBackend> backend,
    std::unique_ptr<TSettingsProtector> protector, TAccess access)
    : FBackend(std::move(backend))
    , FProtector(std::move(protector))
    , FAccess(access)
{
    if (access == TAccess::ReadWrite)
        FBackend->OpenApplicationKey();
    else
        FBackend->OpenExistingApplicationKey();
}

void TSettingsStore::CheckWritable() const
{
    if (FAccess != TAccess::ReadWrite)
        throw std::logic_error("the settings were opened for reading only");
}

TSettingsStore::~TSettingsStore() = default;

std::string TSettingsStore::ReadString(
    const std::string& section, const std::string& name, const std::string& defaultValue)
{
    const auto value = FBackend->ReadValue(section, name);
    if (!value)
        return defaultValue;
    if (value->Kind != TSettingsValue::TKind::Text)
        throw ESettingsError(InvalidDataTypeText(name) + FBackend->ErrorPlace());
    return value->Data;
}

void TSettingsStore::WriteString(
    const std::string& section, const std::string& name, const std::string& text)
{
    CheckWritable();
    FBackend->CreateSection(section);
    FBackend->WriteValue(section, name, { TSettingsValue::TKind::Text, text });
}

void TSettingsStore::WriteStrings(
    const std::string& section, const std::vector<std::pair<std::string, std::string>>& texts)
{
    CheckWritable();
    TSettingsBackend::TNamedValues values;
    for (const auto& [name, text] : texts)
        values.emplace_back(name, TSettingsValue { TSettingsValue::TKind::Text, text });
    FBackend->CreateSection(section);
    FBackend->WriteValues(section, values);
}

std::string TSettingsStore::ReadProtectedString(
    const std::string& section, const std::string& name, const std::string& defaultValue)
{
    const auto value = FBackend->ReadValue(section, name);
    if (!value)
        return defaultValue;
    if (value->Kind == TSettingsValue::TKind::Text)
        return value->Data;
    return FProtector->Unprotect(SecretRef(section, name), value->Data);
}

void TSettingsStore::WriteProtectedString(
    const std::string& section, const std::string& name, const std::string& text)
{
    CheckWritable();
    // The section comes first so that a store that cannot be written leaves no secret behind.
    FBackend->CreateSection(section);
    WriteWithSecret(SecretRef(section, name), text, {});
}

void TSettingsStore::WriteWithSecret(
    const TSecretRef& ref, const std::string& text, TSettingsBackend::TNamedValues values)
{
    // The values can still fail to be written after the protector has kept the new text; then
    // the protector gets back what it held, so the two places never disagree and no secret is
    // left that nothing names.
    const THeldSecret held = FProtector->Held(ref);
    const std::string storedForm = FProtector->Protect(ref, text);
    values.emplace_back(ref.Name, TSettingsValue { TSettingsValue::TKind::Protected, storedForm });
    try {
        FBackend->WriteValues(ref.Section, values);
    } catch (...) {
        FProtector->Restore(ref, held);
        throw;
    }
}

std::string TSettingsStore::ReadLoginHost()
{
    return ReadString(SettingsSection, HostValueName, "");
}

std::string TSettingsStore::ReadLoginPassword(const std::string& host)
{
    const auto value = FBackend->ReadValue(SettingsSection, PasswordValueName);
    if (!value)
        return {};
    // A plain password (written by hand or by an older program) sits in the same section as
    // the host and is replaced by a protected one at the next Connect.
    if (value->Kind == TSettingsValue::TKind::Text)
        return value->Data;
    return FProtector->Unprotect(SecretRef(SettingsSection, PasswordValueName, host), value->Data);
}

bool TSettingsStore::HoldsLoginPassword()
{
    return FBackend->ReadValue(SettingsSection, PasswordValueName).has_value();
}

std::optional<std::string> TSettingsStore::WriteLogin(
    const std::string& host, const std::string& password)
{
    CheckWritable();
    FBackend->CreateSection(SettingsSection);
    const std::pair<std::string, std::optional<TSettingsValue>> hostValue { HostValueName,
        TSettingsValue { TSettingsValue::TKind::Text, host } };
    try {
        WriteWithSecret(
            SecretRef(SettingsSection, PasswordValueName, host), password, { hostValue });
        return std::nullopt;
    } catch (const EProtectorUnavailable& missing) {
        // Raised by the protector before anything was written: the host goes alone, and the
        // earlier password goes with the same write.
        FBackend->WriteValues(SettingsSection, { hostValue, { PasswordValueName, std::nullopt } });
        return missing.Reason();
    }
}

void TSettingsStore::Cancel() noexcept
{
    FCancelled.store(true, std::memory_order_release);
    FProtector->Cancel();
}

TSecretRef TSettingsStore::SecretRef(
    const std::string& section, const std::string& name, const std::string& host) const
{
    return { FBackend->Location(), section, name, host };
}
