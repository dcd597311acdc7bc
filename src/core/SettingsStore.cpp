#include "core/SettingsStore.h"

TSettingsStore::TSettingsStore(
    std::unique_ptr<TSettingsBackend> backend, std::unique_ptr<TSettingsProtector> protector)
    : FBackend(std::move(backend))
    , FProtector(std::move(protector))
{
    FBackend->OpenApplicationKey();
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
    FBackend->CreateSection(section);
    FBackend->WriteValue(section, name, { TSettingsValue::TKind::Text, text });
}

void TSettingsStore::WriteStrings(
    const std::string& section, const std::vector<std::pair<std::string, std::string>>& texts)
{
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
    // The section comes first so that a store that cannot be written leaves no secret behind.
    FBackend->CreateSection(section);
    const TSecretRef ref = SecretRef(section, name);
    // The value can still fail to be written after the protector has kept the new text; then
    // the protector gets back what it held, so the two places never disagree and no secret is
    // left that nothing names.
    const std::optional<std::string> held = FProtector->Held(ref);
    const std::string storedForm = FProtector->Protect(ref, text);
    try {
        FBackend->WriteValue(section, name, { TSettingsValue::TKind::Protected, storedForm });
    } catch (...) {
        FProtector->Restore(ref, held);
        throw;
    }
}

void TSettingsStore::Cancel() noexcept
{
    FCancelled.store(true, std::memory_order_release);
    FProtector->Cancel();
}

TSecretRef TSettingsStore::SecretRef(const std::string& section, const std::string& name) const
{
    return { FBackend->Location(), section, name };
}
