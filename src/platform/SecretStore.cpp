// SPDX-License-Identifier: MIT
#include "platform/SecretStore.h"

#include "platform/SecretSchema.h"

// No Qt header here: GLib's headers use names that Qt defines as macros.
#include <libsecret/secret.h>
#include <memory>
#include <optional>
#include <string>

namespace {

struct THashTableRelease
{
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

struct TErrorRelease
{
    void operator()(GError* error) const { g_error_free(error); }
};

struct TSecretValueRelease
{
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

using THashTablePtr = std::unique_ptr<GHashTable, THashTableRelease>;
using TErrorPtr = std::unique_ptr<GError, TErrorRelease>;
using TSecretValuePtr = std::unique_ptr<SecretValue, TSecretValueRelease>;

// The table borrows the strings of ref, which outlives every call it is used in.
THashTablePtr AttributesOf(const TSecretRef& ref)
{
    THashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
    const auto insert = [&](const char* attribute, const std::string& text) {
        g_hash_table_insert(
            table.get(), const_cast<char*>(attribute), const_cast<char*>(text.c_str()));
    };
    insert("settings-file", ref.Location);
    insert("section", ref.Section);
    insert("value", ref.Name);
    insert("host", ref.Host);
    return table;
}

// Stores text as the item for ref, replacing the one there.
bool StoreItem(
    const TSecretRef& ref, const std::string& text, GCancellable* cancellable, TErrorPtr& error)
{
    const TSecretValuePtr secret(
        secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
    const THashTablePtr attributes = AttributesOf(ref);
    const std::string label = "KivoAdmin " + ref.Name + (ref.Host.empty() ? "" : " of " + ref.Host)
        + " for " + ref.Location;
    GError* rawError = nullptr;
    const gboolean stored = secret_password_storev_binary_sync(PasswordSchema(), attributes.get(),
        SECRET_COLLECTION_DEFAULT, label.c_str(), secret.get(), cancellable, &rawError);
    error.reset(rawError);
    return stored;
}

// Removes the item for ref; false when there was none, or on failure (error set).
bool ClearItem(const TSecretRef& ref, GCancellable* cancellable, TErrorPtr& error)
{
    const THashTablePtr attributes = AttributesOf(ref);
    GError* rawError = nullptr;
    const gboolean cleared
        = secret_password_clearv_sync(PasswordSchema(), attributes.get(), cancellable, &rawError);
    error.reset(rawError);
    return cleared;
}

// The item's text; empty when there is none, or when it cannot be read (error set).
std::optional<std::string> LookupItem(
    const TSecretRef& ref, GCancellable* cancellable, TErrorPtr& error)
{
    const THashTablePtr attributes = AttributesOf(ref);
    GError* rawError = nullptr;
    const TSecretValuePtr secret(secret_password_lookupv_binary_sync(
        PasswordSchema(), attributes.get(), cancellable, &rawError));
    error.reset(rawError);
    if (!secret)
        return std::nullopt;
    gsize length = 0;
    const gchar* data = secret_value_get(secret.get(), &length);
    return std::string(data, length);
}

struct TObjectRelease
{
    void operator()(gpointer object) const { g_object_unref(object); }
};

struct TVariantRelease
{
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};

// The bus could not start the service it names for org.freedesktop.secrets (its program is
// missing, exits or is killed at start): as good as no service at all.
bool ActivationFailed(const GError* error)
{
    if (!error || error->domain != G_DBUS_ERROR)
        return false;
    switch (error->code) {
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
    case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        return true;
    default:
        return false;
    }
}

// Asks the bus whether the Secret Service's name has an owner or can be started. Only after a
// call failed (with failure): why it failed matters then, and a desktop without a keyring
// fails every call. Empty when the service is there; otherwise why not.
std::optional<std::string> SecretServiceMissing(GCancellable* cancellable, const GError* failure)
{
    // A call given up on failed for that, whatever the desktop has.
    if (g_cancellable_is_cancelled(cancellable))
        return std::nullopt;
    if (ActivationFailed(failure)) {
        return std::string("the Secret Service (desktop keyring) of this desktop cannot be "
                           "started: ")
            + failure->message;
    }
    const char* const name = "org.freedesktop.secrets";
    GError* rawError = nullptr;
    const std::unique_ptr<GDBusConnection, TObjectRelease> bus(
        g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &rawError));
    TErrorPtr error(rawError);
    if (!bus && g_cancellable_is_cancelled(cancellable))
        return std::nullopt;
    if (!bus)
        return std::string("there is no session bus: ") + (error ? error->message : "unknown");
    const auto ask = [&](const char* method, GVariant* arguments, const GVariantType* type) {
        GError* callError = nullptr;
        std::unique_ptr<GVariant, TVariantRelease> reply(g_dbus_connection_call_sync(bus.get(),
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
            arguments, type, G_DBUS_CALL_FLAGS_NONE, 5000, cancellable, &callError));
        if (callError)
            g_error_free(callError);
        return reply;
    };
    if (const auto owned = ask("NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"))) {
        gboolean hasOwner = FALSE;
        g_variant_get(owned.get(), "(b)", &hasOwner);
        if (hasOwner)
            return std::nullopt;
    } else {
        return std::nullopt; // the bus did not answer: not proof that nothing is there
    }
    if (const auto names = ask("ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"))) {
        GVariantIter* iter = nullptr;
        g_variant_get(names.get(), "(as)", &iter);
        const gchar* each = nullptr;
        bool activatable = false;
        while (g_variant_iter_next(iter, "&s", &each))
            activatable = activatable || g_strcmp0(each, name) == 0;
        g_variant_iter_free(iter);
        if (activatable)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    return std::string("no Secret Service (desktop keyring) runs on this desktop, and none can "
                       "be started");
}

} // namespace

struct TSecretStore::TCancellable
{
    GCancellable* const Handle = g_cancellable_new();

    ~TCancellable() { g_object_unref(Handle); }
};

TSecretStore::TSecretStore()
    : FCancellable(std::make_unique<TCancellable>())
{ }

TSecretStore::~TSecretStore() = default;

std::string TSecretStore::Protect(const TSecretRef& ref, const std::string& text)
{
    TErrorPtr error;
    if (StoreItem(ref, text, FCancellable->Handle, error))
        return SecretStoreTag;
    if (const auto missing = SecretServiceMissing(FCancellable->Handle, error.get()))
        throw EProtectorUnavailable(SetDataFailedText(ref.Name) + ": " + *missing, *missing);
    if (error) {
        throw ESettingsError(SetDataFailedText(ref.Name)
            + ": the password could not be stored in the Secret Service (desktop keyring): "
            + error->message);
    }
    throw ESettingsError(SetDataFailedText(ref.Name)
        + ": the Secret Service (desktop keyring) refused to store the password");
}

std::string TSecretStore::Unprotect(const TSecretRef& ref, const std::string& storedForm)
{
    if (storedForm != SecretStoreTag) {
        throw ESettingsError(GetDataFailedText(ref.Name)
            + ": the password is kept in a form this program cannot read");
    }
    TErrorPtr error;
    std::optional<std::string> text = LookupItem(ref, FCancellable->Handle, error);
    if (error) {
        if (const auto missing = SecretServiceMissing(FCancellable->Handle, error.get()))
            throw EProtectorUnavailable(GetDataFailedText(ref.Name) + ": " + *missing, *missing);
        throw ESettingsError(GetDataFailedText(ref.Name)
            + ": the password could not be read from the Secret Service (desktop keyring): "
            + error->message);
    }
    if (!text) {
        throw ESettingsError(GetDataFailedText(ref.Name)
            + ": the Secret Service (desktop keyring) holds no password for it, or keeps it "
              "locked");
    }
    return std::move(*text);
}

THeldSecret TSecretStore::Held(const TSecretRef& ref) noexcept
{
    try {
        TErrorPtr error;
        std::optional<std::string> text = LookupItem(ref, FCancellable->Handle, error);
        if (error)
            return {}; // cannot tell: a rollback must then leave the item alone
        return { true, std::move(text) };
    } catch (...) {
        return {};
    }
}

void TSecretStore::Restore(const TSecretRef& ref, const THeldSecret& held) noexcept
{
    // Best effort: the caller is already reporting the failure that led here. Cancellable like
    // every other call, so that giving up on the store never waits for the keyring.
    if (!held.Known)
        return;
    try {
        TErrorPtr error;
        if (held.Text) {
            StoreItem(ref, *held.Text, FCancellable->Handle, error);
            return;
        }
        ClearItem(ref, FCancellable->Handle, error);
    } catch (...) { }
}

void TSecretStore::Forget(const TSecretRef& ref)
{
    TErrorPtr error;
    if (ClearItem(ref, FCancellable->Handle, error) || !error)
        return;
    // Where no keyring runs, none keeps anything to forget.
    if (SecretServiceMissing(FCancellable->Handle, error.get()))
        return;
    throw ESettingsError(SetDataFailedText(ref.Name)
        + ": the password could not be removed from the Secret Service (desktop keyring): "
        + error->message);
}

void TSecretStore::Cancel() noexcept
{
    g_cancellable_cancel(FCancellable->Handle);
}
