// A desktop service stand-in's start: one object under a well-known name on
// $DBUS_SESSION_BUS_ADDRESS, then "ready" on standard output.
#pragma once

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>

// The connection once the name is owned, or nullptr after saying why on
// standard error. The program ends with its bus.
inline GDBusConnection* serve_on_session_bus(const char* program, const char* name,
                                             const char* path, const char* interface_xml,
                                             const GDBusInterfaceVTable* vtable, gpointer data) {
    // Returning a typed nullptr lets every failed step below report and leave in a single return.
    // error may be null when GLib is not the source of the failure.
    auto stop = [program](const char* why, GError* error) -> GDBusConnection* {
        std::fprintf(stderr, "%s: %s: %s\n", program, why, error ? error->message : "");
        return nullptr;
    };
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr) return stop("no DBUS_SESSION_BUS_ADDRESS", nullptr);
    GError* error = nullptr;
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* bus =
        g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &error);
    if (bus == nullptr) return stop("no bus", error);
    // Has to be set here: a connection opened by address, unlike one from g_bus_get_sync, does not
    // end the process when it closes.
    g_dbus_connection_set_exit_on_close(bus, TRUE);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml, &error);
    if (node == nullptr) return stop("bad interface", error);
    // The object is registered before the name is requested, so a client that sees the name finds
    // the object behind it. Only the first interface in the XML is served.
    if (g_dbus_connection_register_object(bus, path, node->interfaces[0], vtable, data, nullptr,
                                          &error) == 0)
        return stop("cannot register", error);
    // With this flag the bus refuses a name that is taken instead of putting the caller in a
    // queue. The reply is then 1 for the new owner and 3 if another connection has the name.
    constexpr guint32 kDoNotQueue = 4;
    GVariant* owned = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name, kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, &error);
    if (owned == nullptr) return stop("cannot own the name", error);
    guint32 answer = 0;
    g_variant_get(owned, "(u)", &answer);
    g_variant_unref(owned);
    if (answer != 1) return stop("the name is owned already", nullptr);
    std::printf("ready\n");
    // Standard output is fully buffered when it is a pipe, so without the flush a test waiting for
    // "ready" would not see it.
    std::fflush(stdout);
    return bus;
}
