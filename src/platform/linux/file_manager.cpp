/*
 * Turns the paths into file URIs, then makes one blocking D-Bus call over a connection opened for
 * it and closed afterwards. Every path is converted before connecting, so a path without a URI
 * fails the whole request early.
 */
#include "platform/file_manager.h"

#include <gio/gio.h>

#include <memory>

#include "platform/linux/session_bus.h"

namespace {

// A file manager the bus starts on demand takes a few seconds to answer.
constexpr int kShowItemsTimeoutMs = 15000;

}  // namespace

Status show_items_in_file_manager(const std::vector<std::string>& paths) {
    std::string address = session_bus_address();
    if (address.empty()) return fail("no session bus");
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& path : paths) {
        GError* raw = nullptr;
        HeldText uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
        HeldError error(raw);
        if (!uri) {
            // The builder holds memory until g_variant_new consumes it, so each return before the
            // call must clear it.
            g_variant_builder_clear(&uris);
            return fail("no address for " + path + ": " + message_of(error));
        }
        g_variant_builder_add(&uris, "s", uri.get());
    }
    auto connection = connect_session_bus(address);
    if (!connection) {
        g_variant_builder_clear(&uris);
        return fail(connection.error());
    }
    GError* raw = nullptr;
    HeldVariant reply(g_dbus_connection_call_sync(
        connection->get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, &raw));
    HeldError error(raw);
    // Closed before the reply is examined, so success and failure both end the connection; the
    // error is already held and stays readable.
    g_dbus_connection_close_sync(connection->get(), nullptr, nullptr);
    if (!reply) return fail("the file manager did not answer: " + message_of(error));
    return done();
}
