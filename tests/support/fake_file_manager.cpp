// A stand-in for the desktop's file manager on a session bus, for tests: it
// owns org.freedesktop.FileManager1 on $DBUS_SESSION_BUS_ADDRESS and writes
// the address of every item a ShowItems call names, one a line, to the file
// given as its only argument. It prints "ready" once it owns the name, and
// ends with its bus.
#include <gio/gio.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bus_service.h"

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: DBUS_SESSION_BUS_ADDRESS=... fake_file_manager RECORD\n");
        return 2;
    }
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    if (serve_on_session_bus("fake_file_manager", "org.freedesktop.FileManager1",
                             "/org/freedesktop/FileManager1", kInterface, &vtable,
                             argv[1]) == nullptr)
        return 1;
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
    return 0;
}
