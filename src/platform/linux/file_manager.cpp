#include "platform/file_manager.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace {

// A file manager the bus starts on demand takes a few seconds to answer.
constexpr int kCallTimeoutMs = 15000;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct TextFree {
    void operator()(gchar* text) const { g_free(text); }
};

using ErrorHolder = std::unique_ptr<GError, ErrorFree>;
using ConnectionHolder = std::unique_ptr<GDBusConnection, ObjectUnref>;
using VariantHolder = std::unique_ptr<GVariant, VariantUnref>;
using TextHolder = std::unique_ptr<gchar, TextFree>;

std::string message_of(const ErrorHolder& error) {
    return error ? error->message : "unknown error";
}

// A private connection of its own, closed after the call: the process-wide
// one would keep whichever bus it met first.
Result<ConnectionHolder> connect(const std::string& address) {
    GError* raw = nullptr;
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    ConnectionHolder connection(
        g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &raw));
    ErrorHolder error(raw);
    if (!connection) return fail("cannot connect to the session bus: " + message_of(error));
    return connection;
}

}  // namespace

std::string session_bus_address() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return "";
    std::string socket = std::string(runtime) + "/bus";
    struct stat info;
    if (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return "";
    TextHolder escaped(g_dbus_address_escape_value(socket.c_str()));
    return "unix:path=" + std::string(escaped.get());
}

Status show_items_in_file_manager(const std::vector<std::string>& paths) {
    std::string address = session_bus_address();
    if (address.empty()) return fail("no session bus");
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& path : paths) {
        GError* raw = nullptr;
        TextHolder uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
        ErrorHolder error(raw);
        if (!uri) {
            g_variant_builder_clear(&uris);
            return fail("no address for " + path + ": " + message_of(error));
        }
        g_variant_builder_add(&uris, "s", uri.get());
    }
    auto connection = connect(address);
    if (!connection) {
        g_variant_builder_clear(&uris);
        return fail(connection.error());
    }
    GError* raw = nullptr;
    VariantHolder reply(g_dbus_connection_call_sync(
        connection->get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw));
    ErrorHolder error(raw);
    g_dbus_connection_close_sync(connection->get(), nullptr, nullptr);
    if (!reply) return fail("the file manager did not answer: " + message_of(error));
    return done();
}
