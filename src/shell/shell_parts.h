// Pieces of the GTK/WebKitGTK shell, wired together by shell.cpp.
#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "gateway/command_router.h"
#include "platform/linux/glib_holders.h"

using HeldEvent = Held<GdkEvent, gdk_event_free>;
using HeldUserScript = Held<WebKitUserScript, webkit_user_script_unref>;

// The desktop entry's name: the task list finds the entry, and its icon, by
// the window's class and application id.
inline constexpr const char* kApplicationId = "live.cying.videotools";

// The app's own URI scheme; the page is app://localhost/index.html.
inline constexpr const char* kAppScheme = "app";
inline constexpr const char* kStartPage = "app://localhost/index.html";

// Runs fn on the GTK main thread and returns at once.
void run_on_main_thread(std::function<void()> fn);
// Runs fn on the GTK main thread and waits for it (never call from that thread).
void run_on_main_thread_and_wait(const std::function<void()>& fn);

// Serves the embedded front end under kAppScheme.
void register_asset_scheme(WebKitWebContext* context);

// True for the app's own pages, which alone may talk to the native side.
bool is_app_uri(const char* uri);

// Delivers events to the page, queueing them until its bridge says it is ready.
class ShellEventSink : public EventSink {
  public:
    explicit ShellEventSink(WebKitWebView* view) : view_(view) {}
    void emit(const std::string& event, const std::string& payload) override;
    // Main thread only.
    void set_page_ready(bool ready);
    bool page_ready() const { return ready_; }

  private:
    void deliver(const std::string& event, const std::string& payload);

    WebKitWebView* view_;
    bool ready_ = false;  // touched on the main thread only
    std::deque<std::pair<std::string, std::string>> pending_;
};

// Native file and folder choosers, shown on the main thread over the window
// with a title of their own. Each starts in the folder last used in this
// process, else the user's videos folder, else the home folder.
class GtkDialogs : public Dialogs {
  public:
    explicit GtkDialogs(GtkWindow* parent) : parent_(parent) {}
    std::optional<std::vector<std::string>> choose_files(const FileFilter& filter) override;
    std::optional<std::string> choose_folder() override;

  private:
    std::optional<std::vector<std::string>> run_chooser(GtkFileChooserAction action,
                                                        const char* title,
                                                        const FileFilter* filter);
    std::string starting_folder() const;

    GtkWindow* parent_;
    std::string last_folder_;  // touched on the main thread only
};

// The session's one window: the first start claims the place and serves
// later starts, which hand it their files.
class WindowPlace {
  public:
    enum class Claim {
        kOwn,    // this process is the session's window
        kTaken,  // another window runs: hand_over reaches it
        kAlone,  // no private runtime folder: the window runs on its own
    };
    WindowPlace() = default;
    WindowPlace(const WindowPlace&) = delete;
    WindowPlace& operator=(const WindowPlace&) = delete;
    ~WindowPlace();

    // Before GTK starts, so that a later start finds the place at once.
    Claim claim();
    // After kTaken: true once the running window has taken the files.
    bool hand_over(const std::vector<std::string>& files) const;
    // After kOwn: on_files runs on the main thread with each later start's files.
    void serve(std::function<void(std::vector<std::string>)> on_files);

  private:
    std::string socket_path_;
    int lock_fd_ = -1;  // held for the life of the window
    HeldObject<GSocket> listening_;
    HeldObject<GSocketService> service_;
    std::function<void(std::vector<std::string>)> on_files_;
};

// Window operations the page may ask for. close asks the way the window
// manager's close button does; close_agreed closes once the user has agreed
// to cancel the jobs that run.
struct WindowControls {
    std::function<void()> minimize;
    std::function<void()> close;
    std::function<void()> close_agreed;
    std::function<void()> start_drag;
    // A notice on the desktop, for work that ended while the user looked elsewhere.
    std::function<void(const std::string& title, const std::string& body)> notify;
};

// Installs window.__SHELL__ into the app's pages and answers its messages.
void install_page_bridge(WebKitUserContentManager* manager, WebKitWebView* view,
                         CommandRouter& router, ShellEventSink& sink, WindowControls& controls);
