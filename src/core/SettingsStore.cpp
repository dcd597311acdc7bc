// SPDX-License-Identifier: MIT
#include "core/SettingsStore.h"

#include "core/SettingNames.h"

#include <algorithm>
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
    ForgetKept();
    FBackend->CreateSection(section);
    FBackend->WriteValue(section, name, { TSettingsValue::TKind::Text, text });
}

void TSettingsStore::WriteStrings(
    const std::string& section, const std::vector<std::pair<std::string, std::string>>& texts)
{
    CheckWritable();
    ForgetKept();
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
    ForgetKept();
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
    const TSecretRef ref = SecretRef(SettingsSection, PasswordValueName, host);
    try {
        return FProtector->Unprotect(ref, value->Data);
    } catch (const EProtectorUnavailable&) {
        throw;
    } catch (const ESettingsError&) {
        // A password kept before secrets carried their host was the pair's of its day: it
        // belongs to the host the file names with it, and to no other.
        std::optional<std::string> unhosted;
        if (host == ReadLoginHost())
            unhosted = FProtector->UnprotectUnhosted(ref, value->Data);
        if (!unhosted)
            throw;
        MoveUnhosted(ref, *unhosted);
        return std::move(*unhosted);
    }
}

void TSettingsStore::MoveUnhosted(const TSecretRef& ref, const std::string& text)
{
    // A reader that must leave no trace reads it where it is.
    if (FAccess != TAccess::ReadWrite)
        return;
    // Kept for its host first, so that a failure between the two loses nothing. Best effort:
    // the password has been read either way, and the next read tries again.
    try {
        FProtector->Protect(ref, text);
        FProtector->ForgetUnhosted(ref.Location);
    } catch (const ESettingsError&) { }
}

bool TSettingsStore::HoldsLoginPassword()
{
    return FBackend->ReadValue(SettingsSection, PasswordValueName).has_value();
}

std::optional<std::string> TSettingsStore::WriteLogin(
    const std::string& host, const std::string& password)
{
    CheckWritable();
    if (StillKept(FKeptLogin, host, password))
        return std::nullopt;
    FKeptLogin.reset();
    FBackend->CreateSection(SettingsSection);
    const std::pair<std::string, std::optional<TSettingsValue>> hostValue { HostValueName,
        TSettingsValue { TSettingsValue::TKind::Text, host } };
    const std::string earlierHost = ReadLoginHost();
    try {
        WriteWithSecret(
            SecretRef(SettingsSection, PasswordValueName, host), password, { hostValue });
    } catch (const EProtectorUnavailable& missing) {
        // Raised by the protector before anything was written: the host goes alone, and the
        // earlier password goes with the same write.
        FBackend->WriteValues(SettingsSection, { hostValue, { PasswordValueName, std::nullopt } });
        return missing.Reason();
    }
    // The earlier host's password is named by nothing now: it goes, so no secret outlives
    // its pair, whatever the file said of it (a write cut short may have left one unnamed).
    // So does one kept under no host, which a read would otherwise take for the new host's.
    // Best effort, as the new pair is in place already.
    if (earlierHost != host) {
        try {
            DropSecrets(earlierHost, SettingsSection);
            FProtector->ForgetUnhosted(FBackend->Location());
        } catch (const ESettingsError&) { }
    }
    FKeptLogin = Kept(host, password);
    return std::nullopt;
}

std::vector<TSettingsStore::TRecentHost> TSettingsStore::ReadRecentEntries()
{
    // A hand-edited list may skip a number or name a host twice: the first mention counts.
    std::vector<TRecentHost> entries;
    for (int number = 1; number <= RecentHostsMax; ++number) {
        const std::string suffix = std::to_string(number);
        const auto host = FBackend->ReadValue(RecentHostsSection, HostValueName + suffix);
        if (!host || host->Kind != TSettingsValue::TKind::Text || host->Data.empty())
            continue;
        if (FindRecent(entries, host->Data) != entries.end())
            continue;
        entries.push_back(
            { host->Data, FBackend->ReadValue(RecentHostsSection, PasswordValueName + suffix) });
    }
    return entries;
}

std::vector<TSettingsStore::TRecentHost>::iterator TSettingsStore::FindRecent(
    std::vector<TRecentHost>& entries, const std::string& host)
{
    return std::ranges::find(entries, host, &TRecentHost::Host);
}

TSecretRef TSettingsStore::RecentSecretRef(const std::string& host) const
{
    return SecretRef(RecentHostsSection, PasswordValueName, host);
}

void TSettingsStore::WriteRecentEntries(const std::vector<TRecentHost>& entries)
{
    // Every number is written or removed, so no entry of the old list is left behind.
    TSettingsBackend::TNamedValues values;
    for (int number = 1; number <= RecentHostsMax; ++number) {
        const std::string suffix = std::to_string(number);
        const auto index = static_cast<std::size_t>(number - 1);
        const TRecentHost* entry = index < entries.size() ? &entries[index] : nullptr;
        values.emplace_back(HostValueName + suffix,
            entry ? std::optional(TSettingsValue { TSettingsValue::TKind::Text, entry->Host })
                  : std::nullopt);
        values.emplace_back(PasswordValueName + suffix, entry ? entry->Password : std::nullopt);
    }
    FBackend->CreateSection(RecentHostsSection);
    FBackend->WriteValues(RecentHostsSection, values);
}

std::vector<TSecretRef> TSettingsStore::HostPlaces(const std::string& host) const
{
    return { SecretRef(SettingsSection, PasswordValueName, host), RecentSecretRef(host) };
}

void TSettingsStore::DropSecrets(const std::string& host, const std::string& section)
{
    std::vector<TRecentHost> entries = ReadRecentEntries();
    if (ReadLoginHost() == host || FindRecent(entries, host) != entries.end())
        FProtector->Forget(SecretRef(section, PasswordValueName, host));
    else
        FProtector->ForgetHost(FBackend->Location(), host, HostPlaces(host));
}

std::vector<std::string> TSettingsStore::ReadRecentHosts()
{
    std::vector<std::string> hosts;
    for (TRecentHost& entry : ReadRecentEntries())
        hosts.push_back(std::move(entry.Host));
    return hosts;
}

std::optional<std::string> TSettingsStore::RememberHost(
    const std::string& host, const std::string& password)
{
    CheckWritable();
    if (StillKept(FKeptRecent, host, password))
        return std::nullopt;
    FKeptRecent.reset();
    std::vector<TRecentHost> entries = ReadRecentEntries();
    if (const auto found = FindRecent(entries, host); found != entries.end())
        entries.erase(found);
    const TSecretRef ref = RecentSecretRef(host);
    TRecentHost first { host, std::nullopt };
    std::optional<std::string> unremembered;
    THeldSecret held;
    if (!password.empty()) {
        held = FProtector->Held(ref);
        try {
            first.Password = TSettingsValue { TSettingsValue::TKind::Protected,
                FProtector->Protect(ref, password) };
        } catch (const EProtectorUnavailable& missing) {
            unremembered = missing.Reason();
        }
    }
    entries.insert(entries.begin(), std::move(first));
    std::vector<TRecentHost> dropped;
    if (entries.size() > static_cast<std::size_t>(RecentHostsMax)) {
        dropped.assign(std::make_move_iterator(entries.begin() + RecentHostsMax),
            std::make_move_iterator(entries.end()));
        entries.resize(RecentHostsMax);
    }
    try {
        WriteRecentEntries(entries);
    } catch (...) {
        if (entries.front().Password)
            FProtector->Restore(ref, held);
        throw;
    }
    // The list no longer names these: their passwords go too, whatever the list said of them.
    // The list is right already, so a keyring that will not let go of one leaves an item
    // nothing names, not a wrong list.
    std::vector<std::string> unnamed;
    for (const TRecentHost& entry : dropped)
        unnamed.push_back(entry.Host);
    if (!entries.front().Password && unremembered == std::nullopt)
        unnamed.push_back(host);
    for (const std::string& each : unnamed) {
        try {
            DropSecrets(each, RecentHostsSection);
        } catch (const ESettingsError&) { }
    }
    if (!unremembered)
        FKeptRecent = Kept(host, password);
    return unremembered;
}

std::string TSettingsStore::ReadRecentHostPassword(const std::string& host)
{
    std::vector<TRecentHost> entries = ReadRecentEntries();
    const auto found = FindRecent(entries, host);
    if (found == entries.end() || !found->Password)
        return {};
    if (found->Password->Kind == TSettingsValue::TKind::Text)
        return found->Password->Data;
    return FProtector->Unprotect(RecentSecretRef(host), found->Password->Data);
}

void TSettingsStore::ForgetHost(const std::string& host)
{
    CheckWritable();
    ForgetKept();
    std::vector<TRecentHost> entries = ReadRecentEntries();
    if (const auto found = FindRecent(entries, host); found != entries.end()) {
        entries.erase(found);
        WriteRecentEntries(entries);
    }
    if (ReadLoginHost() == host) {
        FBackend->WriteValues(SettingsSection,
            { { HostValueName, std::nullopt }, { PasswordValueName, std::nullopt } });
    }
    // The files name the secrets no longer; now the secrets themselves go, those the files
    // named and those a write cut short left unnamed alike.
    FProtector->ForgetHost(FBackend->Location(), host, HostPlaces(host));
    // One kept under no host is read only for the host the file names with a protected
    // password. Once the file names no such pair (this host's was, or there is none at all),
    // nothing can read it again, and no Forget of a host would ever reach it.
    const auto password = FBackend->ReadValue(SettingsSection, PasswordValueName);
    const bool pairReadsIt = !ReadLoginHost().empty() && password
        && password->Kind == TSettingsValue::TKind::Protected;
    if (!pairReadsIt)
        FProtector->ForgetUnhosted(FBackend->Location());
}

bool TSettingsStore::StillKept(const std::optional<TKeptPair>& kept, const std::string& host,
    const std::string& password) const
{
    // Whoever else writes either pair (another window, this program's other stores) rewrites
    // the file with it, so a file nobody else has written means an untouched keyring item too.
    return kept && kept->Run != 0 && kept->Run == FBackend->OwnWriteRun() && kept->Host == host
        && kept->Password == password;
}

TSettingsStore::TKeptPair TSettingsStore::Kept(
    const std::string& host, const std::string& password) const
{
    // Run 0 (another write came already) matches no later run.
    return { host, password, FBackend->OwnWriteRun() };
}

void TSettingsStore::ForgetKept() noexcept
{
    FKeptLogin.reset();
    FKeptRecent.reset();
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
