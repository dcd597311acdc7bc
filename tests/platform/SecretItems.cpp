// SPDX-License-Identifier: MIT
#include "SecretItems.h"

#include "platform/SecretSchema.h"

// No Qt header here: GLib's headers use names that Qt defines as macros.
#include <libsecret/secret.h>
#include <stdexcept>

namespace {

GHashTable* NewAttributes()
{
    return g_hash_table_new(g_str_hash, g_str_equal);
}

void Insert(GHashTable* table, const char* attribute, const std::string& text)
{
    g_hash_table_insert(table, const_cast<char*>(attribute), const_cast<char*>(text.c_str()));
}

} // namespace

// libsecret's search builds each found item through an asynchronous GIO initialisation that
// keeps a few bytes for good (seen with libsecret 0.20 and GLib 2.74): not ours to free, so the
// leak checker is told to look past exactly that path. GLib has no frame pointers, so only the
// slow unwinder sees that far up the stack.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:secret_item_new_for_dbus_path\n";
}

extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

std::optional<std::string> LookupStoredSecret(const std::string& settingsFile,
    const std::string& section, const std::string& name, const std::optional<std::string>& host)
{
    // Looked up by the attributes alone, without the store's schema structure: the names are
    // the contract that secret-tool and other tools see.
    GHashTable* attributes = NewAttributes();
    const std::string schema = SecretStoreSchemaName;
    Insert(attributes, "xdg:schema", schema);
    Insert(attributes, "settings-file", settingsFile);
    Insert(attributes, "section", section);
    Insert(attributes, "value", name);
    if (host)
        Insert(attributes, "host", *host);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookupv_binary_sync(nullptr, attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error)
        g_error_free(error);
    if (!value)
        return std::nullopt;
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    std::string text(data, length);
    secret_value_unref(value);
    return text;
}

int CountStoredSecrets(const std::string& settingsFile)
{
    GHashTable* attributes = NewAttributes();
    const std::string schema = SecretStoreSchemaName;
    Insert(attributes, "xdg:schema", schema);
    Insert(attributes, "settings-file", settingsFile);
    GError* error = nullptr;
    GList* items
        = secret_password_searchv_sync(nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) {
        g_error_free(error);
        return -1;
    }
    const int count = static_cast<int>(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    return count;
}

void StoreUnhostedSecret(const std::string& settingsFile, const std::string& section,
    const std::string& name, const std::string& text)
{
    // The store's schema, of which items then carried every attribute but the host.
    GHashTable* attributes = NewAttributes();
    Insert(attributes, "settings-file", settingsFile);
    Insert(attributes, "section", section);
    Insert(attributes, "value", name);
    GError* error = nullptr;
    const gboolean stored = secret_password_storev_sync(PasswordSchema(), attributes,
        SECRET_COLLECTION_DEFAULT, "KivoAdmin password (old form)", text.c_str(), nullptr, &error);
    g_hash_table_unref(attributes);
    const std::string reason = error ? error->message : "refused";
    if (error)
        g_error_free(error);
    if (!stored)
        throw std::runtime_error("the old form of the item could not be stored: " + reason);
}
