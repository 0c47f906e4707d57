/*
 * Finds the user's session bus from the environment and opens a blocking connection to it, handing
 * a failure back as a Result with GLib's message.
 */
#include "platform/linux/session_bus.h"

#include <sys/stat.h>

#include <cstdlib>

std::string session_bus_address() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return "";
    std::string socket = std::string(runtime) + "/bus";
    struct stat info;
    if (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return "";
    // Some characters are reserved in D-Bus addresses, so the path is escaped: a space in it
    // becomes %20.
    HeldText escaped(g_dbus_address_escape_value(socket.c_str()));
    return "unix:path=" + std::string(escaped.get());
}

Result<HeldObject<GDBusConnection>> connect_session_bus(const std::string& address) {
    GError* raw = nullptr;
    // The client side authenticates, then the message bus flag makes GLib send the Hello call that
    // a bus requires first.
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    HeldObject<GDBusConnection> connection(
        g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &raw));
    HeldError error(raw);
    if (!connection) return fail("cannot connect to the session bus: " + message_of(error));
    return connection;
}
