// Notices on the desktop's notification server, for work that ends while the
// user looks elsewhere; clicking one brings the user back.
#pragma once

#include <functional>
#include <memory>
#include <string>

class DesktopNotifier {
  public:
    // on_opened runs on the main loop's thread when the user clicks a notice
    // that this notifier showed.
    DesktopNotifier(std::string app_name, std::function<void()> on_opened);
    ~DesktopNotifier();
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    // Shows a notice in place of the one shown before, without waiting for
    // the server. Main loop's thread only. A desktop without a notification
    // server shows nothing; the reason goes to the log.
    void show(const std::string& title, const std::string& body);

    struct Connection;

  private:
    std::shared_ptr<Connection> connection_;
};
