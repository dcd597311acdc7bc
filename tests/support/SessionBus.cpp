// SPDX-License-Identifier: MIT
#include "support/SessionBus.h"

// No Qt header here: GLib's headers use names that Qt defines as macros.
#include <gio/gio.h>

void* HoldSessionBus(const std::string& address, std::string& why)
{
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection) {
        why = error->message;
        g_error_free(error);
        return nullptr;
    }
    // A bus address names its bus by guid; a connection made before the address was set (the
    // keyring used earlier in this process) is on another bus.
    const std::string guid = g_dbus_connection_get_guid(connection);
    if (address.find("guid=" + guid) == std::string::npos) {
        why = "this process used the session bus before the private one was set up; run the "
              "case in a process of its own";
        g_object_unref(connection);
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return connection;
}

void ReleaseSessionBus(void* connection)
{
    if (connection)
        g_object_unref(static_cast<GDBusConnection*>(connection));
}
