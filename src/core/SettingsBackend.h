// SPDX-License-Identifier: MIT
#pragma once

#include "core/KivoError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What the settings store needs from the platform: a place for named values grouped in
// sections (an INI file here, the registry on Windows) and a per-user protector for the
// password (the Secret Service here, DPAPI on Windows). Every failure is an ESettingsError
// whose text the window's error box shows as it stands.

class ESettingsError : public EKivoError
{
public:
    using EKivoError::EKivoError;
};

// The protector's service does not exist here at all: no keyring on this desktop (an SSH or
// remote session, a bare window manager). Unlike a refusal, nothing is wrong with the settings
// or the operator's input, so a caller may go on without keeping the secret.
class EProtectorUnavailable : public ESettingsError
{
public:
    // text is the whole error text; reason says only why the protector is missing.
    EProtectorUnavailable(const std::string& text, std::string reason)
        : ESettingsError(text)
        , FReason(std::move(reason))
    { }

    const std::string& Reason() const noexcept { return FReason; }

private:
    std::string FReason;
};

// The error texts, filled in with the section or value name as it stands.
inline std::string CreateKeyFailedText(const std::string& section)
{
    return "Failed to create key " + section;
}

inline std::string SetDataFailedText(const std::string& name)
{
    return "Failed to set data for '" + name + "'";
}

inline std::string GetDataFailedText(const std::string& name)
{
    return "Failed to get data for '" + name + "'";
}

inline std::string InvalidDataTypeText(const std::string& name)
{
    return "Invalid data type for '" + name + "'";
}

// A stored value: readable text, or whatever the protector handed back in its place.
struct TSettingsValue
{
    enum class TKind { Text, Protected };

    TKind Kind = TKind::Text;
    std::string Data;
};

class TSettingsBackend
{
public:
    virtual ~TSettingsBackend() = default;

    // Creates the application key when missing. Failure is not reported here: the next write
    // tries again and reports it.
    virtual void OpenApplicationKey() = 0;
    // Opens the application key only where it exists already, changing nothing: for a reader
    // that must leave no trace (the command line). A missing key reads as empty settings.
    virtual void OpenExistingApplicationKey() = 0;
    // Throws "Failed to create key %s" when the section cannot be made.
    virtual void CreateSection(const std::string& section) = 0;
    // Empty when the section or value is missing; throws "Invalid data type for '%s'" for a
    // value that is neither text nor a protected form.
    virtual std::optional<TSettingsValue> ReadValue(
        const std::string& section, const std::string& name)
        = 0;
    // The value is on disk when this returns; throws "Failed to set data for '%s'" otherwise.
    virtual void WriteValue(
        const std::string& section, const std::string& name, const TSettingsValue& value)
        = 0;
    // Removes the value; a missing one is no error. Throws "Failed to set data for '%s'".
    virtual void RemoveValue(const std::string& section, const std::string& name) = 0;
    // Several values of one section, each written, or removed where it has none. A backend that
    // rewrites a whole file writes them all in one replacement of the file, so either every
    // change is on disk or none is; one that writes value by value stops at the first failure.
    using TNamedValues = std::vector<std::pair<std::string, std::optional<TSettingsValue>>>;
    virtual void WriteValues(const std::string& section, const TNamedValues& values)
    {
        for (const auto& [name, value] : values) {
            if (value)
                WriteValue(section, name, *value);
            else
                RemoveValue(section, name);
        }
    }
    // Names the unbroken run of this object's own writes that the store holds now: the number
    // stays while nobody else (another program, another object on the same place) writes, and
    // a write after anyone else's starts a new run. 0 when the store is not as this object's
    // last write left it, and when it cannot tell.
    virtual std::uint64_t OwnWriteRun() const { return 0; }
    // Names this store among others of its kind, so a protector can keep apart the secrets of
    // two stores (a file path, a registry key).
    virtual std::string Location() const = 0;
    // What an error text of the store adds after its own words to say where it happened (": "
    // and a file's path, say); empty where the texts stand alone.
    virtual std::string ErrorPlace() const { return {}; }
};

// Where a protected value belongs; a protector that keeps secrets outside the store files
// them under it. Host is the host the secret was given with: a protector hands a secret back
// only for that same host, so a password can never be paired with another server's name.
struct TSecretRef
{
    std::string Location;
    std::string Section;
    std::string Name;
    std::string Host;
};

// What a protector keeps for a ref before a change, so that the change can be undone. Known is
// false when the protector could not tell; nothing may be removed on such a guess.
struct THeldSecret
{
    bool Known = false;
    std::optional<std::string> Text; // empty: nothing kept
};

class TSettingsProtector
{
public:
    virtual ~TSettingsProtector() = default;

    // Returns what the store keeps in place of the text. Throws "Failed to set data for '%s'"
    // (with the reason) when the text cannot be protected, EProtectorUnavailable when there is
    // nothing to protect it with; nothing is kept in the clear then.
    virtual std::string Protect(const TSecretRef& ref, const std::string& text) = 0;
    // Throws "Failed to get data for '%s'" (with the reason) when the text cannot be had,
    // EProtectorUnavailable when the place that keeps it does not exist here.
    virtual std::string Unprotect(const TSecretRef& ref, const std::string& storedForm) = 0;

    // A protector that keeps the text outside the store (a keyring) changes that place in
    // Protect, before the store writes its own value. These two let the store undo that when
    // its write fails: Held is what the protector keeps for ref now, Restore puts that back,
    // removing what Protect left when nothing was kept, and doing nothing when Held could not
    // tell. Neither throws: an error of theirs must not replace the one being reported.
    virtual THeldSecret Held(const TSecretRef& ref) noexcept = 0;
    virtual void Restore(const TSecretRef& ref, const THeldSecret& held) noexcept = 0;
    // Drops what the protector keeps for ref outside the store, if anything; nothing kept is no
    // error. Throws "Failed to set data for '%s'" (with the reason) when it stays.
    virtual void Forget(const TSecretRef& ref) = 0;
    // Drops everything the protector keeps outside the store for host in location, whatever
    // place it was filed under, so that what a write cut short left behind (kept, but never
    // named by the store) goes too. places are where the store files a host's secrets: all that
    // a protector keeping nothing the store does not name has to forget. Throws as Forget does.
    virtual void ForgetHost(const std::string& /*location*/, const std::string& /*host*/,
        const std::vector<TSecretRef>& places)
    {
        for (const TSecretRef& ref : places)
            Forget(ref);
    }

    // Secrets kept before they carried their host: only a protector that keeps them outside
    // the store has any, so by default there are none. UnprotectUnhosted hands back the one
    // kept for ref's location, section and name under no host at all (ref.Host is not looked
    // at), empty when there is none; throws as Unprotect does when it cannot tell.
    // ForgetUnhosted drops every one kept in location; throws as Forget does.
    virtual std::optional<std::string> UnprotectUnhosted(
        const TSecretRef& /*ref*/, const std::string& /*storedForm*/)
    {
        return std::nullopt;
    }
    virtual void ForgetUnhosted(const std::string& /*location*/) { }

    // A keyring may take any time to answer (a prompt, a service that hangs), so a caller runs
    // the protector on a thread of its own and may give up on it. Cancel, from any thread, cuts
    // short the call waiting there and fails every later call at once, a rollback's included;
    // the protector is spent then.
    virtual void Cancel() noexcept = 0;
};
