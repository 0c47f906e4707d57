// The main window: GTK 3 + WebKitGTK showing the embedded front end.
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>

#include "app/logging.h"
#include "app/text.h"
#include "platform/desktop_notifier.h"
#include "platform/folders.h"
#include "platform/linux/glib_holders.h"
#include "platform/open.h"
#include "service/heartbeat.h"
#include "shell/shell_parts.h"
#include "shell/window_module.h"

namespace {

constexpr const char* kProductName = "澄影视频工具箱";
// The page's storage and cache folders' name, kept from before the program
// took its application id so that what the page saved stays found.
constexpr const char* kStorageName = "videotools";
// The page is laid out for this size in logical pixels.
constexpr int kPageWidth = 1100;
constexpr int kPageHeight = 700;
// The page event that brings files handed to the program, its payload the
// JSON list of their paths.
constexpr const char* kOpenFilesEvent = "open-files";

// How long closing waits for cancelled jobs to end and remove their work
// files; a cancelled tool is killed, so they normally take milliseconds.
constexpr auto kJobsEndWait = std::chrono::seconds(10);

struct Shell {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    HeldEvent last_press;  // the press that a page drag starts from
    std::unique_ptr<HeartbeatTask> heartbeat;
    GatewayEnv* env = nullptr;
    TaskPool* pool = nullptr;  // for waits and hand-offs that must not hold up the main thread
    ShellEventSink* sink = nullptr;
    bool closing = false;  // the jobs are being ended and the window goes next, or it has gone
};

// On macOS an undecorated window needs its shadow switched back on. GTK has no
// such property: an undecorated toplevel gets whatever the window manager
// draws for it, so there is nothing more to ask for here.
void set_window_shadow(Shell&) {}

gboolean remember_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    shell.last_press.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
    return FALSE;
}

void start_drag(Shell& shell) {
    if (!shell.last_press) return;
    auto* press = reinterpret_cast<GdkEventButton*>(shell.last_press.get());
    gtk_window_begin_move_drag(GTK_WINDOW(shell.window), static_cast<int>(press->button),
                               static_cast<int>(press->x_root), static_cast<int>(press->y_root),
                               press->time);
}

// Cancels every job and lets the window go once they have ended, so that
// their work files are gone before it is. The wait runs off the main thread:
// the jobs' last events still pass through it.
void close_ending_jobs(Shell& shell) {
    if (shell.closing) return;
    shell.closing = true;
    RunningJobs* jobs = &shell.env->jobs;
    jobs->close();
    GtkWidget* window = shell.window;
    shell.pool->submit([jobs, window] {
        jobs->wait_until_idle(std::chrono::steady_clock::now() + kJobsEndWait);
        run_on_main_thread([window] { gtk_widget_destroy(window); });
    });
}

// The window manager's close and the page's close button (gtk_window_close)
// both arrive here. With jobs running the page asks the user first and, if
// they agree, comes back through close_ending_jobs; a page that is not there
// to ask gets the same as an agreement.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    if (shell.closing) return TRUE;
    size_t running = shell.env->jobs.count();
    if (running == 0) return FALSE;
    if (shell.sink->page_ready())
        shell.sink->emit("close-requested", std::to_string(running));
    else
        close_ending_jobs(shell);
    return TRUE;
}

// Only the app's own pages load in the view; web links go to the browser.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer pool) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    if (uri && (g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "https://")) &&
        webkit_navigation_action_is_user_gesture(action)) {
        std::string address = uri;
        // The browser may take a while to answer; the pool's workers are reused.
        static_cast<TaskPool*>(pool)->submit([address] { open_with_default_app(address); });
    }
    return TRUE;
}

// File drops: answered before WebKit's own handlers so the view never
// navigates to a dropped file; the paths reach the page as an event.
gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, int, int, guint time, gpointer) {
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, int, int, guint time, gpointer) {
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
}

void on_drag_data_received(GtkWidget*, GdkDragContext* context, int, int, GtkSelectionData* data,
                           guint, guint time, gpointer sink) {
    nlohmann::json paths = nlohmann::json::array();
    gchar** uris = gtk_selection_data_get_uris(data);
    for (gchar** uri = uris; uris && *uri; ++uri) {
        HeldText path(g_filename_from_uri(*uri, nullptr, nullptr));
        if (path) paths.push_back(to_utf8_lossy(path.get()));
    }
    g_strfreev(uris);
    gtk_drag_finish(context, TRUE, FALSE, time);
    static_cast<ShellEventSink*>(sink)->emit("file-drop", paths.dump());
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer sink) {
    // A new document must announce itself before it gets events.
    if (event == WEBKIT_LOAD_STARTED) static_cast<ShellEventSink*>(sink)->set_page_ready(false);
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer view) {
    return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
    Held<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), "videotools");
    webkit_application_info_set_version(info.get(), 1, 0, 6);
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), view);
}

// For bench/startup: prints the wall-clock time of the page's first frame after
// load to standard error, the same way the bare yardstick program does.
void install_first_frame_probe(WebKitUserContentManager* content) {
    static const char* script =
        "addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() =>"
        " window.webkit.messageHandlers.bench.postMessage('frame'))));";
    HeldUserScript probe(webkit_user_script_new(script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                nullptr, nullptr));
    webkit_user_content_manager_add_script(content, probe.get());
    webkit_user_content_manager_register_script_message_handler(content, "bench");
    g_signal_connect(content, "script-message-received::bench",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
                         timespec now;
                         clock_gettime(CLOCK_REALTIME, &now);
                         std::fprintf(stderr, "first-frame %.3f\n",
                                      now.tv_sec * 1000.0 + now.tv_nsec / 1e6);
                     }),
                     nullptr);
}

// The monitor the window opens on: GTK centres it on the one under the pointer.
GdkMonitor* opening_monitor(GdkDisplay* display) {
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (pointer != nullptr) {
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        if (GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y)) return monitor;
    }
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    return primary ? primary : gdk_display_get_monitor(display, 0);
}

// The page's size where the monitor's work area holds it; on a smaller area
// (a high scale factor counts the area in larger pixels) the window shrinks
// to fit, keeping the page's proportions, and the view draws the page
// smaller, so that every control stays on the screen. Returns the zoom.
double fit_window(GtkWindow* window) {
    GdkRectangle area = {0, 0, kPageWidth, kPageHeight};
    if (GdkDisplay* display = gdk_display_get_default())
        if (GdkMonitor* monitor = opening_monitor(display))
            gdk_monitor_get_workarea(monitor, &area);
    double zoom = std::min({1.0, static_cast<double>(area.width) / kPageWidth,
                            static_cast<double>(area.height) / kPageHeight});
    int width = std::max(1, static_cast<int>(kPageWidth * zoom));
    int height = std::max(1, static_cast<int>(kPageHeight * zoom));
    gtk_window_set_default_size(window, width, height);  // before resizable, which fixes it
    return zoom;
}

// Files handed to the program, at its start or by a later start: they join
// the conversion list the way dropped files do.
void open_files(Shell& shell, const std::vector<std::string>& files) {
    if (files.empty()) return;
    nlohmann::json paths = nlohmann::json::array();
    for (const auto& file : files) paths.push_back(to_utf8_lossy(file));
    shell.sink->emit(kOpenFilesEvent, paths.dump());
}

// The start-up hook, once the window exists.
void on_started(Shell& shell) {
    set_window_shadow(shell);
    // The heartbeat's thread logs, so the logger is installed before it starts
    // rather than swapped under it.
    set_up_logging(program_log_path("app.log"));
    shell.heartbeat = heartbeats();
}

}  // namespace

extern "C" int videotools_run_shell(const WindowStart& start) {
    const bool automation = start.automation;
    // A start while the session's window runs hands that window its files
    // (or just brings it up). A driven window always runs on its own.
    WindowPlace place;
    WindowPlace::Claim claim = place.claim();
    if (claim == WindowPlace::Claim::kTaken && !automation) {
        if (place.hand_over(start.files)) return 0;
        std::fprintf(stderr, "The running window did not answer; starting another.\n");
    }

    silence_logging();
    TaskPool pool;
    g_set_prgname(kApplicationId);
    gtk_init(nullptr, nullptr);
    gdk_set_program_class(kApplicationId);  // after gtk_init, which sets its own
    g_set_application_name(kProductName);
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

    std::string data = std::string(g_get_user_data_dir()) + "/" + kStorageName;
    std::string cache = std::string(g_get_user_cache_dir()) + "/" + kStorageName;
    HeldObject<WebKitWebsiteDataManager> storage(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(storage.get());
    register_asset_scheme(context);
    WebKitUserContentManager* content = webkit_user_content_manager_new();

    Shell shell;
    shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content,
                                              "is-controlled-by-automation", automation, nullptr));
    // A page of forms needs no compositor: drawn on the processor, it shows
    // its first frame sooner and the web process keeps no GL context.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(shell.view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GdkRGBA background = {0x14 / 255.0, 0x14 / 255.0, 0x14 / 255.0, 1.0};
    webkit_web_view_set_background_color(shell.view, &background);

    shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(shell.window);
    gtk_window_set_title(window, kProductName);
    gtk_widget_set_name(shell.window, "main");
    webkit_web_view_set_zoom_level(shell.view, fit_window(window));
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));

    ShellEventSink sink(shell.view);
    GtkDialogs dialogs(window);
    OrderedLane settings_lane;
    GatewayEnv env{sink, dialogs, &pool, &settings_lane};
    shell.env = &env;
    shell.pool = &pool;
    shell.sink = &sink;
    CommandRouter router(env, pool);
    // A click on a notice brings the window back, also from the task bar.
    DesktopNotifier notifier(kProductName, [window] { gtk_window_present(window); });
    WindowControls controls{[&] { gtk_window_iconify(window); }, [&] { gtk_window_close(window); },
                            [&] { close_ending_jobs(shell); }, [&] { start_drag(shell); },
                            [&](const std::string& title, const std::string& body) {
                                // The user who looks at the window sees the page's own notice.
                                if (!gtk_window_is_active(window)) notifier.show(title, body);
                            }};
    install_page_bridge(content, shell.view, router, sink, controls);
    if (std::getenv("VIDEOTOOLS_BENCH_FIRST_FRAME") != nullptr) install_first_frame_probe(content);

    g_signal_connect(shell.view, "button-press-event", G_CALLBACK(remember_press), &shell);
    g_signal_connect(shell.view, "decide-policy", G_CALLBACK(decide_policy), &pool);
    g_signal_connect(shell.view, "load-changed", G_CALLBACK(on_load_changed), &sink);
    gtk_drag_dest_set(GTK_WIDGET(shell.view), GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(GTK_WIDGET(shell.view));
    g_signal_connect(shell.view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
    g_signal_connect(shell.view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
    g_signal_connect(shell.view, "drag-data-received", G_CALLBACK(on_drag_data_received), &sink);
    g_signal_connect_swapped(shell.view, "close", G_CALLBACK(gtk_widget_destroy), shell.window);
    g_signal_connect(shell.window, "delete-event", G_CALLBACK(on_delete), &shell);
    g_signal_connect(shell.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         static_cast<Shell*>(data)->closing = true;
                     }),
                     &shell);
    g_signal_connect(shell.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started),
                         shell.view);
    }

    if (claim == WindowPlace::Claim::kOwn) {
        place.serve([&shell, window](const std::vector<std::string>& files) {
            if (shell.closing) return;
            gtk_window_present(window);
            open_files(shell, files);
        });
    }
    open_files(shell, start.files);

    webkit_web_view_load_uri(shell.view, kStartPage);
    gtk_widget_show_all(shell.window);
    on_started(shell);
    gtk_main();

    // Downloads are not waited for. Jobs still running (the window went
    // without asking: an automation session ended it, or one started just as
    // it closed) are ended rather than left to write files nobody will claim,
    // and waited for a little so their work files go with them. The heartbeat
    // is stopped first so that no report is cut off in the middle of a log
    // line.
    shell.heartbeat.reset();
    env.jobs.close();
    env.jobs.wait_until_idle(std::chrono::steady_clock::now() + kJobsEndWait);
    spdlog::shutdown();
    std::fflush(nullptr);
    _exit(0);
}
