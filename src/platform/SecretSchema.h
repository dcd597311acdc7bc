// SPDX-License-Identifier: MIT
#pragma once

// The schema of the Secret Service item that keeps the window's password, shared by the
// window's store and the command line, which reads the item. GLib only: include no Qt header
// before it, as GLib's names clash with macros Qt defines.
#include "platform/SecretStore.h"

#include <libsecret/secret.h>

inline const SecretSchema* PasswordSchema()
{
    static const SecretSchema schema = {
        .name = SecretStoreSchemaName,
        .flags = SECRET_SCHEMA_NONE,
        .attributes = {
            { "settings-file", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "section", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "value", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "host", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        .reserved = 0,
        .reserved1 = nullptr,
        .reserved2 = nullptr,
        .reserved3 = nullptr,
        .reserved4 = nullptr,
        .reserved5 = nullptr,
        .reserved6 = nullptr,
        .reserved7 = nullptr,
    };
    return &schema;
}
