// A stand-in for the desktop's file manager on a session bus, for tests: it
// owns org.freedesktop.FileManager1 on $DBUS_SESSION_BUS_ADDRESS and writes
// the address of every item a ShowItems call names, one a line, to the file
// given as its only argument. It prints "ready" once it owns the name, and
// ends with its bus.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr const char* kInterface = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer record) {
    if (g_strcmp0(method, "ShowItems") == 0) {
        GVariantIter* uris = nullptr;
        const gchar* startup_id = nullptr;
        g_variant_get(parameters, "(as&s)", &uris, &startup_id);
        std::ofstream out(static_cast<const char*>(record), std::ios::app);
        const gchar* uri = nullptr;
        while (g_variant_iter_next(uris, "&s", &uri)) out << uri << "\n";
        g_variant_iter_free(uris);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

int stop(const char* why, GError* error) {
    std::fprintf(stderr, "fake_file_manager: %s: %s\n", why, error ? error->message : "");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (argc != 2 || address == nullptr) {
        std::fprintf(stderr, "usage: DBUS_SESSION_BUS_ADDRESS=... fake_file_manager RECORD\n");
        return 2;
    }
    GError* error = nullptr;
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* bus =
        g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &error);
    if (bus == nullptr) return stop("no bus", error);
    g_dbus_connection_set_exit_on_close(bus, TRUE);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, &error);
    if (node == nullptr) return stop("bad interface", error);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    if (g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                          &vtable, argv[1], nullptr, &error) == 0)
        return stop("cannot register", error);
    constexpr guint32 kDoNotQueue = 4;
    GVariant* owned = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.FileManager1", kDoNotQueue), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (owned == nullptr) return stop("cannot own the name", error);
    guint32 answer = 0;
    g_variant_get(owned, "(u)", &answer);
    g_variant_unref(owned);
    if (answer != 1) return stop("the name is owned already", nullptr);
    std::printf("ready\n");
    std::fflush(stdout);
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
    return 0;
}
