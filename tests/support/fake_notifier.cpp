// A stand-in for the desktop's notification server, for tests: it owns
// org.freedesktop.Notifications on $DBUS_SESSION_BUS_ADDRESS and writes each
// Notify call as one JSON line to the file given as its only argument:
//   {"id":1,"replaces":0,"app":"…","icon":"…","summary":"…","body":"…",
//    "actions":["default","…"],"desktop_entry":"…"}
// A line "click ID" on its standard input is the user clicking notice ID: it
// sends ActionInvoked(ID, "default") to the bus, as servers do. It prints
// "ready" once it owns the name, and ends with its bus.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bus_service.h"

namespace {

// GLib checks the arguments of incoming calls against these signatures before it calls on_call, so
// the handlers unpack them without checking types. A change to Notify's arguments here needs the
// same change in record_notify's format string.
constexpr const char* kInterface = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

struct Server {
    const char* record;
    GDBusConnection* bus = nullptr;
    // Raised before use, so the first notice gets 1. Zero is never handed out, because in a Notify
    // call it means that no notice is replaced.
    guint32 last_id = 0;
};

std::string quoted(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c; ++c) {
        if (*c == '"' || *c == '\\') {
            out += '\\';
            out += *c;
        } else if (static_cast<unsigned char>(*c) < 0x20) {
            // Without the cast, a byte of a UTF-8 character could be negative where char is signed
            // and would be taken for a control character. An escape has six characters and its end
            // mark, so eight bytes are enough.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", *c);
            out += escaped;
        } else {
            out += *c;
        }
    }
    return out + "\"";
}

void record_notify(Server& server, GVariant* parameters, guint32 id) {
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    // The strings marked & are borrowed from parameters and must not be freed. actions and hints
    // are new references, which are released below.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                  &actions, &hints, &timeout);
    std::string line = "{\"id\":" + std::to_string(id) +
                       ",\"replaces\":" + std::to_string(replaces) + ",\"app\":" + quoted(app) +
                       ",\"icon\":" + quoted(icon) + ",\"summary\":" + quoted(summary) +
                       ",\"body\":" + quoted(body) + ",\"actions\":[";
    const gchar* action = nullptr;
    for (bool first = true; g_variant_iter_next(actions, "&s", &action); first = false)
        line += (first ? "" : ",") + quoted(action);
    // Stays empty when the hint is absent or is not a string. Otherwise it points into hints, so
    // hints may be released only after the line is built.
    const gchar* entry = "";
    g_variant_lookup(hints, "desktop-entry", "&s", &entry);
    line += "],\"desktop_entry\":" + quoted(entry) + "}\n";
    g_variant_iter_free(actions);
    g_variant_unref(hints);
    // The temporary stream is closed at the end of this statement, so the line is in the file
    // before on_call sends its reply. A client that has its answer can read the record.
    std::ofstream(server.record, std::ios::app) << line;
}

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto& server = *static_cast<Server*>(data);
    if (g_strcmp0(method, "Notify") == 0) {
        guint32 replaces = 0;
        g_variant_get_child(parameters, 1, "u", &replaces);
        // A replacing notice keeps the id it replaces and leaves the counter alone: replaces 0, 1,
        // 0 give the ids 1, 1, 2.
        guint32 id = replaces != 0 ? replaces : ++server.last_id;
        record_notify(server, parameters, id);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else if (g_strcmp0(method, "GetCapabilities") == 0) {
        const gchar* capabilities[] = {"actions", "body"};
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(^as)", const_cast<gchar**>(capabilities)));
    } else if (g_strcmp0(method, "GetServerInformation") == 0) {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(ssss)", "fake_notifier", "tests", "1", "1.2"));
    } else {
        // Covers CloseNotification, which returns nothing, so an empty reply matches its
        // signature.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer data) {
    auto& server = *static_cast<Server*>(data);
    gchar* line = nullptr;
    // At the end of input or on an error the watch is removed, since a closed input would
    // otherwise wake the loop again and again. The server itself goes on answering calls.
    if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        g_free(line);
        return G_SOURCE_REMOVE;
    }
    unsigned id = 0;
    // Lines that do not match are ignored. The id is not compared with those given out, so a click
    // on any number is sent.
    if (std::sscanf(line, "click %u", &id) == 1) {
        g_dbus_connection_emit_signal(server.bus, nullptr, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", "ActionInvoked",
                                      g_variant_new("(us)", id, "default"), nullptr);
        // Emitting only queues the signal. The flush sends it before "clicked" is printed, so a
        // test that has read that line knows the signal has left this process.
        g_dbus_connection_flush_sync(server.bus, nullptr, nullptr);
        std::printf("clicked %u\n", id);
        std::fflush(stdout);
    }
    g_free(line);
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: DBUS_SESSION_BUS_ADDRESS=... fake_notifier RECORD\n");
        return 2;
    }
    // Static, because both callbacks receive a pointer to it for as long as the main loop runs.
    static Server server{argv[1]};
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    // Calls are dispatched by the main loop, which starts further down, so bus is set before
    // on_call or on_input can run.
    server.bus =
        serve_on_session_bus("fake_notifier", "org.freedesktop.Notifications",
                             "/org/freedesktop/Notifications", kInterface, &vtable, &server);
    if (server.bus == nullptr) return 1;
    GIOChannel* input = g_io_channel_unix_new(0);
    // G_IO_HUP is watched as well, so that a closed input reaches on_input and ends the watch.
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, &server);
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
    return 0;
}
