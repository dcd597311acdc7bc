// SPDX-License-Identifier: MIT
#include "platform/SecretStore.h"

#include "core/SettingNames.h"
#include "platform/SecretSchema.h"

// No Qt header here: GLib's headers use names that Qt defines as macros.
#include <dlfcn.h>
#include <libsecret/secret.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace {

// libsecret, with the GIO and GObject it brings, is loaded by the first use of the keyring, on
// the thread that uses it (the window's keyring thread), not linked: linked, its libraries'
// loading cost every start of the window some 1.3 ms before main(), ahead of the first paint.
// GLib itself is Qt's too, and is linked.
#define KIVO_SECRET_FUNCTIONS(X)                                                                   \
    X(secret_password_storev_binary_sync)                                                          \
    X(secret_password_clearv_sync)                                                                 \
    X(secret_password_lookupv_binary_sync)                                                         \
    X(secret_service_search_sync)                                                                  \
    X(secret_item_get_attributes)                                                                  \
    X(secret_item_get_secret)                                                                      \
    X(secret_item_delete_sync)                                                                     \
    X(secret_value_new)                                                                            \
    X(secret_value_get)                                                                            \
    X(secret_value_unref)                                                                          \
    X(g_object_ref)                                                                                \
    X(g_object_unref)                                                                              \
    X(g_cancellable_new)                                                                           \
    X(g_cancellable_cancel)                                                                        \
    X(g_cancellable_is_cancelled)                                                                  \
    X(g_bus_get_sync)                                                                              \
    X(g_dbus_connection_call_sync)                                                                 \
    X(g_dbus_error_quark)

struct TSecretLibrary
{
#define KIVO_DECLARE(name) decltype(&::name) name = nullptr;
    KIVO_SECRET_FUNCTIONS(KIVO_DECLARE)
#undef KIVO_DECLARE
};

struct TLoadedLibrary
{
    std::optional<TSecretLibrary> Functions;
    std::string Failure; // why not, when empty
};

TLoadedLibrary LoadLibrary()
{
    constexpr char name[] = "libsecret-1.so.0";
    // Kept for the life of the process, as GLib's types cannot be unregistered.
    void* const library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return { std::nullopt, dlerror() };
    TSecretLibrary functions;
    std::string missing;
    const auto resolve = [&](auto& function, const char* symbol) {
        function
            = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, symbol));
        if (!function && missing.empty())
            missing = symbol;
    };
#define KIVO_RESOLVE(symbol) resolve(functions.symbol, #symbol);
    KIVO_SECRET_FUNCTIONS(KIVO_RESOLVE)
#undef KIVO_RESOLVE
    if (!missing.empty())
        return { std::nullopt, std::string(name) + " has no " + missing };
    return { functions, {} };
}

// Loads the library on its first call, which may read it from disk: never on the window thread.
const TLoadedLibrary& LoadedLibrary()
{
    static const TLoadedLibrary loaded = LoadLibrary();
    return loaded;
}

// The library's functions, where LoadedLibrary() has loaded them already.
const TSecretLibrary& Lib()
{
    return *LoadedLibrary().Functions;
}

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
    void operator()(SecretValue* value) const { Lib().secret_value_unref(value); }
};

using THashTablePtr = std::unique_ptr<GHashTable, THashTableRelease>;
using TErrorPtr = std::unique_ptr<GError, TErrorRelease>;
using TSecretValuePtr = std::unique_ptr<SecretValue, TSecretValueRelease>;

// An attribute table borrows its strings, which outlive every call it is used in.
THashTablePtr LocationAttributes(const std::string& location)
{
    THashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(
        table.get(), const_cast<char*>("settings-file"), const_cast<char*>(location.c_str()));
    return table;
}

void Insert(GHashTable* table, const char* attribute, const std::string& text)
{
    g_hash_table_insert(table, const_cast<char*>(attribute), const_cast<char*>(text.c_str()));
}

THashTablePtr AttributesOf(const TSecretRef& ref)
{
    THashTablePtr table = LocationAttributes(ref.Location);
    Insert(table.get(), "section", ref.Section);
    Insert(table.get(), "value", ref.Name);
    Insert(table.get(), "host", ref.Host);
    return table;
}

// Stores text as the item for ref, replacing the one there.
bool StoreItem(
    const TSecretRef& ref, const std::string& text, GCancellable* cancellable, TErrorPtr& error)
{
    const TSecretValuePtr secret(
        Lib().secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
    const THashTablePtr attributes = AttributesOf(ref);
    const std::string label = "KivoAdmin " + ref.Name + (ref.Host.empty() ? "" : " of " + ref.Host)
        + " for " + ref.Location;
    GError* rawError = nullptr;
    const gboolean stored
        = Lib().secret_password_storev_binary_sync(PasswordSchema(), attributes.get(),
            SECRET_COLLECTION_DEFAULT, label.c_str(), secret.get(), cancellable, &rawError);
    error.reset(rawError);
    return stored;
}

// Removes every item whose attributes include all of attributes; false when there was none,
// or on failure (error set).
bool ClearItems(GHashTable* attributes, GCancellable* cancellable, TErrorPtr& error)
{
    GError* rawError = nullptr;
    const gboolean cleared
        = Lib().secret_password_clearv_sync(PasswordSchema(), attributes, cancellable, &rawError);
    error.reset(rawError);
    return cleared;
}

// Removes the item for ref; false when there was none, or on failure (error set).
bool ClearItem(const TSecretRef& ref, GCancellable* cancellable, TErrorPtr& error)
{
    return ClearItems(AttributesOf(ref).get(), cancellable, error);
}

struct TObjectRelease
{
    void operator()(gpointer object) const { Lib().g_object_unref(object); }
};

struct TItemsRelease
{
    void operator()(GList* items) const { g_list_free_full(items, Lib().g_object_unref); }
};

using TItemsPtr = std::unique_ptr<GList, TItemsRelease>;

// The items of location kept before items carried their host, of section and name where those
// are given. A search cannot ask for an attribute's absence, so every candidate is looked at.
// Empty on failure (error set).
TItemsPtr UnhostedItems(const std::string& location, const std::string* section,
    const std::string* name, bool loadSecrets, GCancellable* cancellable, TErrorPtr& error)
{
    const THashTablePtr attributes = LocationAttributes(location);
    if (section)
        Insert(attributes.get(), "section", *section);
    if (name)
        Insert(attributes.get(), "value", *name);
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK
        | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE));
    GError* rawError = nullptr;
    const TItemsPtr found(Lib().secret_service_search_sync(
        nullptr, PasswordSchema(), attributes.get(), flags, cancellable, &rawError));
    error.reset(rawError);
    GList* unhosted = nullptr;
    for (GList* each = found.get(); each; each = each->next) {
        SecretItem* item = static_cast<SecretItem*>(each->data);
        const THashTablePtr itemAttributes(Lib().secret_item_get_attributes(item));
        if (!g_hash_table_contains(itemAttributes.get(), "host"))
            // In parentheses, as GLib also defines g_object_ref as a macro.
            unhosted = g_list_prepend(unhosted, (Lib().g_object_ref)(item));
    }
    return TItemsPtr(g_list_reverse(unhosted));
}

// The item's text; empty when there is none, or when it cannot be read (error set).
std::optional<std::string> LookupItem(
    const TSecretRef& ref, GCancellable* cancellable, TErrorPtr& error)
{
    const THashTablePtr attributes = AttributesOf(ref);
    GError* rawError = nullptr;
    const TSecretValuePtr secret(Lib().secret_password_lookupv_binary_sync(
        PasswordSchema(), attributes.get(), cancellable, &rawError));
    error.reset(rawError);
    if (!secret)
        return std::nullopt;
    gsize length = 0;
    const gchar* data = Lib().secret_value_get(secret.get(), &length);
    return std::string(data, length);
}

struct TVariantRelease
{
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};

// The bus could not start the service it names for org.freedesktop.secrets (its program is
// missing, exits or is killed at start): as good as no service at all.
bool ActivationFailed(const GError* error)
{
    if (!error || error->domain != Lib().g_dbus_error_quark())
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
    if (Lib().g_cancellable_is_cancelled(cancellable))
        return std::nullopt;
    if (ActivationFailed(failure)) {
        return std::string("the Secret Service (desktop keyring) of this desktop cannot be "
                           "started: ")
            + failure->message;
    }
    const char* const name = "org.freedesktop.secrets";
    GError* rawError = nullptr;
    const std::unique_ptr<GDBusConnection, TObjectRelease> bus(
        Lib().g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &rawError));
    TErrorPtr error(rawError);
    if (!bus && Lib().g_cancellable_is_cancelled(cancellable))
        return std::nullopt;
    if (!bus)
        return std::string("there is no session bus: ") + (error ? error->message : "unknown");
    const auto ask = [&](const char* method, GVariant* arguments, const GVariantType* type) {
        GError* callError = nullptr;
        std::unique_ptr<GVariant, TVariantRelease> reply(Lib().g_dbus_connection_call_sync(
            bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            method, arguments, type, G_DBUS_CALL_FLAGS_NONE, 5000, cancellable, &callError));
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

// The store's error for a read that failed.
[[noreturn]] void ThrowReadFailure(
    const std::string& name, GCancellable* cancellable, const GError* error)
{
    if (const auto missing = SecretServiceMissing(cancellable, error))
        throw EProtectorUnavailable(GetDataFailedText(name) + ": " + *missing, *missing);
    throw ESettingsError(GetDataFailedText(name)
        + ": the password could not be read from the Secret Service (desktop keyring): "
        + error->message);
}

// The store's error for a removal that failed, if it did; where no keyring runs, none keeps
// anything to forget.
void ThrowRemoveFailure(const std::string& name, GCancellable* cancellable, const GError* error)
{
    if (!error || SecretServiceMissing(cancellable, error))
        return;
    throw ESettingsError(SetDataFailedText(name)
        + ": the password could not be removed from the Secret Service (desktop keyring): "
        + error->message);
}

// Why the keyring cannot be used at all where its library cannot be loaded; loads it on the
// first call.
std::optional<std::string> LibraryMissing()
{
    const TLoadedLibrary& loaded = LoadedLibrary();
    if (loaded.Functions)
        return std::nullopt;
    return "the Secret Service's library cannot be loaded: " + loaded.Failure;
}

} // namespace

// The cancellable of the store's calls, made by its first call, on the thread that makes the
// calls: the window thread makes stores and cancels them, but never loads the library.
struct TSecretStore::TCancellable
{
    // Held only while the handle is made or cancelled, neither of which waits.
    std::mutex Lock;
    GCancellable* Handle = nullptr;
    bool Cancelled = false;

    ~TCancellable()
    {
        if (Handle)
            Lib().g_object_unref(Handle);
    }

    // Once LibraryMissing() has said the library is there.
    GCancellable* Get()
    {
        const std::lock_guard lock(Lock);
        if (!Handle) {
            Handle = Lib().g_cancellable_new();
            if (Cancelled)
                Lib().g_cancellable_cancel(Handle);
        }
        return Handle;
    }

    void Cancel() noexcept
    {
        const std::lock_guard lock(Lock);
        Cancelled = true;
        if (Handle)
            Lib().g_cancellable_cancel(Handle);
    }
};

TSecretStore::TSecretStore()
    : FCancellable(std::make_unique<TCancellable>())
{ }

TSecretStore::~TSecretStore() = default;

std::string TSecretStore::Protect(const TSecretRef& ref, const std::string& text)
{
    if (const auto missing = LibraryMissing())
        throw EProtectorUnavailable(SetDataFailedText(ref.Name) + ": " + *missing, *missing);
    GCancellable* const cancellable = FCancellable->Get();
    TErrorPtr error;
    if (StoreItem(ref, text, cancellable, error))
        return SecretStoreTag;
    if (const auto missing = SecretServiceMissing(cancellable, error.get()))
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
    if (const auto missing = LibraryMissing())
        throw EProtectorUnavailable(GetDataFailedText(ref.Name) + ": " + *missing, *missing);
    GCancellable* const cancellable = FCancellable->Get();
    TErrorPtr error;
    std::optional<std::string> text = LookupItem(ref, cancellable, error);
    if (error)
        ThrowReadFailure(ref.Name, cancellable, error.get());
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
        if (LibraryMissing())
            return {};
        TErrorPtr error;
        std::optional<std::string> text = LookupItem(ref, FCancellable->Get(), error);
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
        if (LibraryMissing())
            return;
        TErrorPtr error;
        if (held.Text) {
            StoreItem(ref, *held.Text, FCancellable->Get(), error);
            return;
        }
        ClearItem(ref, FCancellable->Get(), error);
    } catch (...) { }
}

// Where the keyring cannot be used, it keeps nothing to forget.
void TSecretStore::Forget(const TSecretRef& ref)
{
    if (LibraryMissing())
        return;
    GCancellable* const cancellable = FCancellable->Get();
    TErrorPtr error;
    ClearItem(ref, cancellable, error);
    ThrowRemoveFailure(ref.Name, cancellable, error.get());
}

void TSecretStore::ForgetHost(
    const std::string& location, const std::string& host, const std::vector<TSecretRef>&)
{
    if (LibraryMissing())
        return;
    GCancellable* const cancellable = FCancellable->Get();
    // Every item of the file for host, whichever section and value it was filed under.
    const THashTablePtr attributes = LocationAttributes(location);
    Insert(attributes.get(), "host", host);
    TErrorPtr error;
    ClearItems(attributes.get(), cancellable, error);
    ThrowRemoveFailure(PasswordValueName, cancellable, error.get());
}

std::optional<std::string> TSecretStore::UnprotectUnhosted(
    const TSecretRef& ref, const std::string& storedForm)
{
    if (storedForm != SecretStoreTag)
        return std::nullopt;
    if (const auto missing = LibraryMissing())
        throw EProtectorUnavailable(GetDataFailedText(ref.Name) + ": " + *missing, *missing);
    GCancellable* const cancellable = FCancellable->Get();
    TErrorPtr error;
    const TItemsPtr items
        = UnhostedItems(ref.Location, &ref.Section, &ref.Name, true, cancellable, error);
    if (error)
        ThrowReadFailure(ref.Name, cancellable, error.get());
    if (!items)
        return std::nullopt;
    const TSecretValuePtr secret(
        Lib().secret_item_get_secret(static_cast<SecretItem*>(items->data)));
    if (!secret)
        return std::nullopt; // still locked
    gsize length = 0;
    const gchar* data = Lib().secret_value_get(secret.get(), &length);
    return std::string(data, length);
}

void TSecretStore::ForgetUnhosted(const std::string& location)
{
    if (LibraryMissing())
        return;
    GCancellable* const cancellable = FCancellable->Get();
    TErrorPtr error;
    const TItemsPtr items = UnhostedItems(location, nullptr, nullptr, false, cancellable, error);
    for (GList* each = items.get(); each && !error; each = each->next) {
        GError* rawError = nullptr;
        Lib().secret_item_delete_sync(static_cast<SecretItem*>(each->data), cancellable, &rawError);
        error.reset(rawError);
    }
    ThrowRemoveFailure(PasswordValueName, cancellable, error.get());
}

void TSecretStore::Cancel() noexcept
{
    FCancellable->Cancel();
}
