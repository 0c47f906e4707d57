// The session bus for the Linux desktop seams: a connection of their own.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "app/result.h"
#include "platform/linux/glib_holders.h"

inline std::string message_of(const HeldError& error) {
    return error ? error->message : "unknown error";
}

// The session bus's address: $DBUS_SESSION_BUS_ADDRESS, else the user's bus
// socket in $XDG_RUNTIME_DIR; empty when there is neither. No bus is started.
std::string session_bus_address();

// A private connection to the bus at address. The process-wide one would
// keep whichever bus it met first, which tests and a changed session do not.
Result<HeldObject<GDBusConnection>> connect_session_bus(const std::string& address);
