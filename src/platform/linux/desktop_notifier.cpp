// Notices through org.freedesktop.Notifications on the session bus: Notify
// with a "default" action, and its ActionInvoked signal for the click.
#include "platform/desktop_notifier.h"

#include <spdlog/spdlog.h>

#include <optional>
#include <set>
#include <utility>

#include "platform/linux/session_bus.h"

namespace {

constexpr const char* kNoticeServer = "org.freedesktop.Notifications";
constexpr const char* kNoticePath = "/org/freedesktop/Notifications";
constexpr const char* kNoticeInterface = "org.freedesktop.Notifications";
// A server that takes longer than this is not waited for.
constexpr int kNoticeTimeoutMs = 5000;

}  // namespace

// Lives as long as the notifier or the last call in flight, whichever is
// later: the bus's callbacks hold it weakly and do nothing once it has gone.
struct DesktopNotifier::Connection {
    std::string app_name;
    std::function<void()> on_opened;
    HeldObject<GDBusConnection> bus;
    guint subscription = 0;
    bool connecting = false;
    // The notice waiting for the connection (the latest one asked for).
    std::optional<std::pair<std::string, std::string>> waiting;
    uint32_t shown_id = 0;    // replaced by the next notice
    std::set<uint32_t> ours;  // every id the server gave this notifier

    ~Connection() {
        if (bus && subscription != 0) g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
    }
};

namespace {

using Weak = std::weak_ptr<DesktopNotifier::Connection>;

void on_action(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* parameters, gpointer data) {
    auto connection = static_cast<Weak*>(data)->lock();
    if (!connection || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    // Other programs' notices raise the same signal: only ours open the window.
    if (g_strcmp0(action, "default") == 0 && connection->ours.count(id) > 0)
        connection->on_opened();
}

void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Weak> weak(static_cast<Weak*>(data));
    GError* raw = nullptr;
    HeldVariant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
    HeldError error(raw);
    if (!reply) {
        spdlog::info("no notice shown: {}", message_of(error));
        return;
    }
    auto connection = weak->lock();
    if (!connection) return;
    g_variant_get(reply.get(), "(u)", &connection->shown_id);
    connection->ours.insert(connection->shown_id);
}

void send(const std::shared_ptr<DesktopNotifier::Connection>& connection, const std::string& title,
          const std::string& body) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // "default" is the click on the notice itself; the label is for servers
    // that show it as a button.
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "打开");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string("live.cying.videotools"));
    GVariant* parameters =
        g_variant_new("(susssasa{sv}i)", connection->app_name.c_str(), connection->shown_id,
                      "live.cying.videotools", title.c_str(), body.c_str(), &actions, &hints, -1);
    g_dbus_connection_call(connection->bus.get(), kNoticeServer, kNoticePath, kNoticeInterface,
                           "Notify", parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                           kNoticeTimeoutMs, nullptr, on_notified, new Weak(connection));
}

void on_connected(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Weak> weak(static_cast<Weak*>(data));
    GError* raw = nullptr;
    HeldObject<GDBusConnection> bus(g_dbus_connection_new_for_address_finish(result, &raw));
    HeldError error(raw);
    auto connection = weak->lock();
    if (!connection) return;
    connection->connecting = false;
    auto waiting = std::move(connection->waiting);
    connection->waiting.reset();
    if (!bus) {
        spdlog::info("no notice shown: cannot connect to the session bus: {}", message_of(error));
        return;
    }
    connection->bus = std::move(bus);
    connection->subscription = g_dbus_connection_signal_subscribe(
        connection->bus.get(), kNoticeServer, kNoticeInterface, "ActionInvoked", kNoticePath,
        nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_action, new Weak(connection),
        [](gpointer held) { delete static_cast<Weak*>(held); });
    if (waiting) send(connection, waiting->first, waiting->second);
}

}  // namespace

DesktopNotifier::DesktopNotifier(std::string app_name, std::function<void()> on_opened)
    : connection_(std::make_shared<Connection>()) {
    connection_->app_name = std::move(app_name);
    connection_->on_opened = std::move(on_opened);
}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::show(const std::string& title, const std::string& body) {
    auto& connection = *connection_;
    if (connection.bus && g_dbus_connection_is_closed(connection.bus.get())) {
        // The bus went away (a new session); the next notice connects again.
        g_dbus_connection_signal_unsubscribe(connection.bus.get(), connection.subscription);
        connection.subscription = 0;
        connection.bus.reset();
        connection.ours.clear();
        connection.shown_id = 0;
    }
    if (connection.bus) return send(connection_, title, body);
    connection.waiting = std::make_pair(title, body);
    if (connection.connecting) return;
    std::string address = session_bus_address();
    if (address.empty()) {
        spdlog::info("no notice shown: no session bus");
        connection.waiting.reset();
        return;
    }
    connection.connecting = true;
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    g_dbus_connection_new_for_address(address.c_str(), flags, nullptr, nullptr, on_connected,
                                      new Weak(connection_));
}
