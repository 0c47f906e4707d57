// A private session bus for one test, and the fake file manager on it.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/process.h"
#include "test_support.h"

// Reads one line from a child's output, waiting at most the limit; empty
// when none came.
inline std::string read_line_within(int fd, std::chrono::milliseconds limit) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd wanted{fd, POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (poll(&wanted, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) <= 0) break;
        char c = 0;
        if (read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        line += c;
    }
    return "";
}

// A dbus-daemon of the test's own, which knows no services to start: a
// name is owned only by what the test runs. Its address is put into
// DBUS_SESSION_BUS_ADDRESS for the holder's lifetime.
class PrivateSessionBus {
  public:
    PrivateSessionBus() {
        auto config = folder_.path() / "bus.conf";
        write_text(
            config,
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
            "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=" +
                folder_.path().string() +
                "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                "<allow own=\"*\"/></policy></busconfig>\n");
        std::string error;
        SpawnOptions options;
        options.capture_stderr = false;
        daemon_ = ChildProcess::start(
            "dbus-daemon", {"--nofork", "--print-address=1", "--config-file=" + config.string()},
            options, error);
        if (daemon_) address_ = read_line_within(daemon_->stdout_fd(), std::chrono::seconds(10));
        if (!address_.empty())
            env_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address_);
    }
    bool ready() const { return !address_.empty(); }
    const std::string& address() const { return address_; }

  private:
    TempDir folder_;
    std::unique_ptr<ChildProcess> daemon_;
    std::string address_;
    std::unique_ptr<ScopedEnv> env_;
};

// The fake file manager (tests/support/fake_file_manager.cpp) on the bus in
// DBUS_SESSION_BUS_ADDRESS, noting the items it is asked to show.
class FakeFileManager {
  public:
    explicit FakeFileManager(const std::string& program) {
        std::string error;
        SpawnOptions options;
        options.capture_stderr = false;
        child_ = ChildProcess::start(program, {record().string()}, options, error);
        if (child_)
            ready_ = read_line_within(child_->stdout_fd(), std::chrono::seconds(10)) == "ready";
    }
    bool ready() const { return ready_; }
    // The addresses of the items shown so far, one a line.
    std::string shown() const { return read_text(record()); }

  private:
    std::filesystem::path record() const { return folder_.path() / "shown.txt"; }
    TempDir folder_;
    std::unique_ptr<ChildProcess> child_;
    bool ready_ = false;
};
