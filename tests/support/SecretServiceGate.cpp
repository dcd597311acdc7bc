// SPDX-License-Identifier: MIT
// A Secret Service that answers late or never, for tests of a window whose keyring hangs. It
// owns org.freedesktop.secrets on the bus at FRONT and holds every call it receives. Shut, it
// never answers; once the line "open" arrives on standard input, it passes the held calls and
// all later ones on to the real Secret Service on the bus at BACK, and their replies back. The
// line "shut" makes it hold calls again.
//   kivo-secret-service-gate FRONT_ADDRESS [BACK_ADDRESS]
// Prints "ready" once it owns the name, and "passed <interface>.<member>" for each reply it
// relays, before relaying it. Ends when standard input closes.
#include <cstdio>
#include <deque>
#include <gio/gio.h>

namespace {

const char* const ServiceName = "org.freedesktop.secrets";

GDBusConnection* Front = nullptr;
GDBusConnection* Back = nullptr;
GMainLoop* Loop = nullptr;
bool Opened = false;
std::deque<GDBusMessage*> Held; // main thread only

GDBusConnection* ConnectTo(const char* address)
{
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
            | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection) {
        std::fprintf(stderr, "gate: cannot reach %s: %s\n", address, error->message);
        std::exit(1);
    }
    g_dbus_connection_set_exit_on_close(connection, TRUE);
    return connection;
}

void Relayed(GObject*, GAsyncResult* result, gpointer data)
{
    GDBusMessage* call = static_cast<GDBusMessage*>(data);
    GError* error = nullptr;
    GDBusMessage* reply = g_dbus_connection_send_message_with_reply_finish(Back, result, &error);
    GDBusMessage* answer = nullptr;
    if (reply) {
        answer = g_dbus_message_copy(reply, nullptr);
        g_object_unref(reply);
        g_dbus_message_set_reply_serial(answer, g_dbus_message_get_serial(call));
        g_dbus_message_set_destination(answer, g_dbus_message_get_sender(call));
        g_dbus_message_set_sender(answer, nullptr);
    } else {
        answer = g_dbus_message_new_method_error_literal(
            call, "org.freedesktop.DBus.Error.Failed", error->message);
        g_error_free(error);
    }
    std::printf(
        "passed %s.%s\n", g_dbus_message_get_interface(call), g_dbus_message_get_member(call));
    std::fflush(stdout);
    g_dbus_connection_send_message(Front, answer, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(answer);
    g_object_unref(call);
}

void PassOn(GDBusMessage* call)
{
    GDBusMessage* copy = g_dbus_message_copy(call, nullptr);
    g_dbus_message_set_destination(copy, ServiceName);
    g_dbus_message_set_sender(copy, nullptr);
    if (g_dbus_message_get_flags(call) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) {
        g_dbus_connection_send_message(
            Back, copy, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(call);
    } else {
        g_dbus_connection_send_message_with_reply(
            Back, copy, G_DBUS_SEND_MESSAGE_FLAGS_NONE, -1, nullptr, nullptr, Relayed, call);
    }
    g_object_unref(copy);
}

gboolean Received(gpointer data)
{
    GDBusMessage* call = static_cast<GDBusMessage*>(data);
    if (Opened)
        PassOn(call);
    else
        Held.push_back(call);
    return G_SOURCE_REMOVE;
}

// Runs on GDBus's own thread: every call is taken out of GDBus's hands (so it sends no error
// reply of its own) and handed to the main loop.
GDBusMessage* Filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer)
{
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
        return message;
    g_main_context_invoke(nullptr, Received, message);
    return nullptr;
}

gboolean Command(GIOChannel* input, GIOCondition, gpointer)
{
    gchar* line = nullptr;
    const GIOStatus status = g_io_channel_read_line(input, &line, nullptr, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        g_main_loop_quit(Loop);
        return G_SOURCE_REMOVE;
    }
    if (line && g_str_has_prefix(line, "open") && Back && !Opened) {
        Opened = true;
        for (GDBusMessage* call : Held)
            PassOn(call);
        Held.clear();
    }
    if (line && g_str_has_prefix(line, "shut"))
        Opened = false;
    g_free(line);
    return G_SOURCE_CONTINUE;
}

void NameAcquired(GDBusConnection*, const gchar*, gpointer)
{
    std::printf("ready\n");
    std::fflush(stdout);
}

void NameLost(GDBusConnection*, const gchar*, gpointer)
{
    std::fprintf(stderr, "gate: %s is owned by another\n", ServiceName);
    std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s FRONT_ADDRESS [BACK_ADDRESS]\n", argv[0]);
        return 2;
    }
    Loop = g_main_loop_new(nullptr, FALSE);
    Front = ConnectTo(argv[1]);
    if (argc == 3)
        Back = ConnectTo(argv[2]);
    g_dbus_connection_add_filter(Front, Filter, nullptr, nullptr);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), Command, nullptr);
    g_bus_own_name_on_connection(Front, ServiceName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        NameAcquired, NameLost, nullptr, nullptr);
    g_main_loop_run(Loop);
    return 0;
}
