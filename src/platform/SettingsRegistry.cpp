// SPDX-License-Identifier: MIT
#include "platform/SettingsRegistry.h"

#include <vector>

namespace {

// Closes a section key on every way out.
class TOpenKey final
{
public:
    // Takes over a key that has already been opened successfully. The call table is held by
    // reference, so it must outlive this object; the methods below pass their own FCalls member.
    TOpenKey(const TSettingsRegistry::TCalls& calls, HKEY key)
        : FCalls(calls)
        , FKey(key)
    { }
    ~TOpenKey() { FCalls.CloseKey(FKey); }
    // A copy would close the same handle a second time.
    TOpenKey(const TOpenKey&) = delete;
    TOpenKey& operator=(const TOpenKey&) = delete;
    HKEY Get() const { return FKey; }

private:
    const TSettingsRegistry::TCalls& FCalls;
    HKEY FKey;
};

} // namespace

const TSettingsRegistry::TCalls& TSettingsRegistry::SystemCalls()
{
    // The initialisers are matched to the members of TCalls by position, so a change to the order
    // there needs the same change here.
    static const TCalls calls { ::RegCreateKeyExA, ::RegOpenKeyExA, ::RegQueryValueExA,
        ::RegSetValueExA, ::RegCloseKey, ::RegDeleteValueA };
    return calls;
}

// Copies the call table and touches no registry key; FKey stays null until one of the two open
// methods succeeds.
TSettingsRegistry::TSettingsRegistry(std::string applicationKey, const TCalls& calls)
    : FApplicationKey(std::move(applicationKey))
    , FCalls(calls)
{ }

TSettingsRegistry::~TSettingsRegistry()
{
    if (FKey)
        FCalls.CloseKey(FKey);
}

void TSettingsRegistry::OpenApplicationKey()
{
    // A key already held is kept, so a repeated call cannot leak the first handle.
    if (FKey)
        return;
    HKEY key = nullptr;
    // A failure is not reported here: FKey stays null, reads then find nothing, and writes and
    // removals throw.
    if (FCalls.CreateKey(HKEY_CURRENT_USER, FApplicationKey.c_str(), 0, nullptr,
            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr)
        == ERROR_SUCCESS)
        FKey = key;
}

void TSettingsRegistry::OpenExistingApplicationKey()
{
    if (FKey)
        return;
    HKEY key = nullptr;
    // Opens without creating, so a missing application key stays missing and each later read
    // simply finds no value.
    if (FCalls.OpenKey(HKEY_CURRENT_USER, FApplicationKey.c_str(), 0, KEY_READ, &key)
        == ERROR_SUCCESS)
        FKey = key;
}

void TSettingsRegistry::CreateSection(const std::string& section)
{
    // An application key that could not be had at start gets one more try here, where a
    // failure can be reported.
    OpenApplicationKey();
    HKEY key = nullptr;
    // FKey is tested first, so a null parent never reaches the call. A section that already exists
    // is opened with its values untouched.
    if (!FKey
        || FCalls.CreateKey(FKey, section.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
               KEY_ALL_ACCESS, nullptr, &key, nullptr)
            != ERROR_SUCCESS)
        throw ESettingsError(CreateKeyFailedText(section));
    FCalls.CloseKey(key);
}

std::optional<TSettingsValue> TSettingsRegistry::ReadValue(
    const std::string& section, const std::string& name)
{
    HKEY opened = nullptr;
    // A missing application key or section reads as an absent value, where WriteValue and
    // RemoveValue throw.
    if (!FKey || FCalls.OpenKey(FKey, section.c_str(), 0, KEY_ALL_ACCESS, &opened) != ERROR_SUCCESS)
        return std::nullopt;
    const TOpenKey key(FCalls, opened);
    DWORD type = REG_NONE;
    DWORD size = 0;
    // With no buffer given, this query yields just the type and the byte count needed to size the
    // buffer.
    if (FCalls.QueryValue(key.Get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    // Tested ahead of the type, so a value of no bytes reads as empty text whatever its type,
    // REG_BINARY included.
    if (size == 0)
        return TSettingsValue { TSettingsValue::TKind::Text, {} };
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_BINARY)
        throw ESettingsError(InvalidDataTypeText(name));

    std::vector<char> data(size);
    // Here size goes in as the buffer's capacity and comes back as the bytes stored. A value that
    // has grown since the first query no longer fits, and the read throws.
    if (FCalls.QueryValue(
            key.Get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size)
        != ERROR_SUCCESS)
        throw ESettingsError(GetDataFailedText(name));
    // Drops the unused tail if the value shrank between the queries.
    data.resize(size);
    if (type == REG_BINARY)
        return TSettingsValue { TSettingsValue::TKind::Protected, { data.begin(), data.end() } };
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw ESettingsError(InvalidDataTypeText(name)); // changed between the two queries
    // Up to the first NUL; a reference such as %USERPROFILE% stays as it stands.
    std::string text(data.begin(), data.end());
    // The stored bytes "ab" and NUL, three in all, give "ab". Without a NUL, find returns npos and
    // the whole text is kept.
    return TSettingsValue { TSettingsValue::TKind::Text, text.substr(0, text.find('\0')) };
}

void TSettingsRegistry::WriteValue(
    const std::string& section, const std::string& name, const TSettingsValue& value)
{
    HKEY opened = nullptr;
    // Opens the section but does not create it, so CreateSection must have made it before.
    if (!FKey || FCalls.OpenKey(FKey, section.c_str(), 0, KEY_ALL_ACCESS, &opened) != ERROR_SUCCESS)
        throw ESettingsError(SetDataFailedText(name));
    const TOpenKey key(FCalls, opened);
    const bool text = value.Kind == TSettingsValue::TKind::Text;
    // A REG_SZ value counts its terminating NUL, so empty text is one byte, never no value.
    const auto size = static_cast<DWORD>(value.Data.size() + (text ? 1 : 0));
    // c_str() has a NUL after the last character, so the extra byte counted for text is there to
    // read: "abc" is stored as 4 bytes of text or 3 bytes of binary.
    if (FCalls.SetValue(key.Get(), name.c_str(), 0, text ? REG_SZ : REG_BINARY,
            reinterpret_cast<const BYTE*>(value.Data.c_str()), size)
        != ERROR_SUCCESS)
        throw ESettingsError(SetDataFailedText(name));
}

void TSettingsRegistry::RemoveValue(const std::string& section, const std::string& name)
{
    HKEY opened = nullptr;
    if (!FKey || FCalls.OpenKey(FKey, section.c_str(), 0, KEY_ALL_ACCESS, &opened) != ERROR_SUCCESS)
        throw ESettingsError(SetDataFailedText(name));
    const TOpenKey key(FCalls, opened);
    const LSTATUS status = FCalls.DeleteValue(key.Get(), name.c_str());
    // A value that is already gone counts as removed; a section that cannot be opened has thrown
    // above.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        throw ESettingsError(SetDataFailedText(name));
}

std::string TSettingsRegistry::Location() const
{
    return "HKEY_CURRENT_USER\\" + FApplicationKey;
}
