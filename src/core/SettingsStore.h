// SPDX-License-Identifier: MIT
#pragma once

#include "core/SettingsBackend.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The per-user settings of the program: the host and admin password of the last Connect.
// Strings are byte strings; the password goes through the platform's protector and is never
// kept in the clear. One thread at a time uses it; only Cancel may come from another.
class TSettingsStore final
{
public:
    // ReadWrite opens the backend's application key, creating it when missing; whether that
    // works shows only at the first write. ReadOnly creates nothing, and every write throws
    // std::logic_error. OpenUserSettings (platform) pairs the platform's own backends.
    enum class TAccess { ReadWrite, ReadOnly };
    TSettingsStore(std::unique_ptr<TSettingsBackend> backend,
        std::unique_ptr<TSettingsProtector> protector, TAccess access = TAccess::ReadWrite);
    ~TSettingsStore();

    TSettingsStore(const TSettingsStore&) = delete;
    TSettingsStore& operator=(const TSettingsStore&) = delete;

    std::string ReadString(
        const std::string& section, const std::string& name, const std::string& defaultValue);
    void WriteString(const std::string& section, const std::string& name, const std::string& text);
    // Several text values of one section in one write where the backend allows it.
    void WriteStrings(
        const std::string& section, const std::vector<std::pair<std::string, std::string>>& texts);

    // The admin password. A plain string found under the name is taken as it stands and is
    // replaced by the protected form at the next write. A protected value that cannot be had
    // raises an error, so the caller's field stays empty.
    std::string ReadProtectedString(
        const std::string& section, const std::string& name, const std::string& defaultValue);
    void WriteProtectedString(
        const std::string& section, const std::string& name, const std::string& text);

    // The connection's pair (core/SettingNames.h). The password is kept for the host it was
    // given with and is only ever read back for that host, so no interleaving of writes,
    // failures and given-up calls can pair one server's password with another's name.
    std::string ReadLoginHost();
    // Empty when none is remembered; throws as ReadProtectedString does, and also when the
    // protector keeps no password for this host. One kept before secrets carried their host is
    // read for the host the file names, and (ReadWrite) filed with that host from then on.
    std::string ReadLoginPassword(const std::string& host);
    // Whether a password is remembered at all (for the remembered host, then).
    bool HoldsLoginPassword();
    // Writes host and password as one pair: afterwards the settings hold this pair, or (an
    // error raised) the pair they held before. Where there is no protector at all here
    // (EProtectorUnavailable), the host is written alone, any earlier password removed with
    // the same write, and the reason is returned; nothing is kept in the clear.
    std::optional<std::string> WriteLogin(const std::string& host, const std::string& password);

    // The hosts connected to successfully (core/SettingNames.h), most recent first.
    std::vector<std::string> ReadRecentHosts();
    // Puts host first in that list, with password as the one that worked there (none when it
    // is empty). A host pushed past the list's end goes, and its password with it. Where there
    // is no protector at all here, host is listed without a password and the reason returned.
    std::optional<std::string> RememberHost(const std::string& host, const std::string& password);
    // The password remembered with host in the list; empty when none is. Throws as
    // ReadLoginPassword does.
    std::string ReadRecentHostPassword(const std::string& host);
    // Takes host out of the list with its password; where it is also the last Connect's host,
    // that pair goes as well, so the next start shows neither. Every secret the protector keeps
    // for host goes, whether the files named it or not. A host not listed is no error.
    void ForgetHost(const std::string& host);

    // From any thread, for a use of the store that nobody waits for any more: the protector's
    // call in progress on the other thread fails at once, and so does every later one. The
    // write that was waiting rolls back as a failed one does. The store is spent: open another.
    void Cancel() noexcept;
    bool Cancelled() const noexcept { return FCancelled.load(std::memory_order_acquire); }

private:
    struct TRecentHost
    {
        std::string Host;
        std::optional<TSettingsValue> Password;
    };
    std::vector<TRecentHost> ReadRecentEntries();
    static std::vector<TRecentHost>::iterator FindRecent(
        std::vector<TRecentHost>& entries, const std::string& host);
    // Where a listed host's password is kept: one of its own, apart from the last Connect's.
    TSecretRef RecentSecretRef(const std::string& host) const;
    void WriteRecentEntries(const std::vector<TRecentHost>& entries);
    // Every place a host's secrets are filed under.
    std::vector<TSecretRef> HostPlaces(const std::string& host) const;
    // For a host section's files no longer name: its secret there goes, whether the files ever
    // named it or not; where nothing names host at all, everything kept for it goes.
    void DropSecrets(const std::string& host, const std::string& section);
    // Files a password found under no host with the host it was read for, and drops the old one.
    void MoveUnhosted(const TSecretRef& ref, const std::string& text);

    TSecretRef SecretRef(
        const std::string& section, const std::string& name, const std::string& host = {}) const;

    // A host and password this store has put in place, in the keyring and the file alike, and
    // the backend's run of own writes it was put in place in.
    struct TKeptPair
    {
        std::string Host;
        std::string Password;
        std::uint64_t Run = 0;
    };
    TKeptPair Kept(const std::string& host, const std::string& password) const;
    // Whether kept is host and password, and nobody else has written the store since: then
    // nobody has changed the pair, and writing it again would change nothing.
    bool StillKept(const std::optional<TKeptPair>& kept, const std::string& host,
        const std::string& password) const;
    // A write that may touch either pair: what was kept is no longer known.
    void ForgetKept() noexcept;

    void CheckWritable() const;
    // Has the protector keep text for ref, then writes values and the stored form under ref's
    // name in one write of ref's section; a failed write puts the protector back as it was.
    void WriteWithSecret(
        const TSecretRef& ref, const std::string& text, TSettingsBackend::TNamedValues values);

    std::unique_ptr<TSettingsBackend> FBackend;
    std::unique_ptr<TSettingsProtector> FProtector;
    std::atomic<bool> FCancelled { false };
    // The last pair WriteLogin and RememberHost each put in place, in memory only (the window
    // holds the same password for Refresh): each Connect repeats them, and reading the keyring
    // item, which a write does first to undo itself on failure, costs memory that libsecret
    // never gives back.
    std::optional<TKeptPair> FKeptLogin;
    std::optional<TKeptPair> FKeptRecent;
    TAccess FAccess;
};
