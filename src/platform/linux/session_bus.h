// The session bus for the Linux desktop seams: owners for the GLib values
// they use and a connection of their own.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "app/result.h"

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct GObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GVariantRelease {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct GTextFree {
    void operator()(gchar* text) const { g_free(text); }
};

using ErrorHolder = std::unique_ptr<GError, GErrorFree>;
using ConnectionHolder = std::unique_ptr<GDBusConnection, GObjectRelease>;
using VariantHolder = std::unique_ptr<GVariant, GVariantRelease>;
using TextHolder = std::unique_ptr<gchar, GTextFree>;

inline std::string message_of(const ErrorHolder& error) {
    return error ? error->message : "unknown error";
}

// The session bus's address: $DBUS_SESSION_BUS_ADDRESS, else the user's bus
// socket in $XDG_RUNTIME_DIR; empty when there is neither. No bus is started.
std::string session_bus_address();

// A private connection to the bus at address. The process-wide one would
// keep whichever bus it met first, which tests and a changed session do not.
Result<ConnectionHolder> connect_session_bus(const std::string& address);
