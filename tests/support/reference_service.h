// Starts tools/reference_service on 127.0.0.1 with port 0 for one test and
// stops it at the end.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "service/http_transport.h"

class ReferenceService {
  public:
    explicit ReferenceService(const std::vector<std::string>& options = {}) {
        std::string error;
        SpawnOptions spawn;
        spawn.capture_stderr = false;
        child_ = ChildProcess::start(REFERENCE_SERVICE_BINARY, options, spawn, error);
        if (!child_) throw std::runtime_error("reference service: " + error);
        // The first line is "port=N".
        std::string line;
        char c;
        while (read(child_->stdout_fd(), &c, 1) == 1 && c != '\n') line += c;
        child_->close_stdout();
        if (line.rfind("port=", 0) != 0) throw std::runtime_error("reference service: " + line);
        port_ = std::stoi(line.substr(5));
    }
    ~ReferenceService() { stop(); }
    ReferenceService(const ReferenceService&) = delete;
    ReferenceService& operator=(const ReferenceService&) = delete;

    void stop() {
        if (!child_) return;
        child_->end_group();
        child_->wait();
        child_.reset();
    }

    int port() const { return port_; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string base() const { return origin() + "/live/"; }

    // Everything the service noted so far: {path, device, key, ms} per request.
    nlohmann::json journal() const {
        auto reply = http_exchange({origin() + "/_reference/journal"});
        return reply ? nlohmann::json::parse(reply->body) : nlohmann::json::array();
    }
    std::vector<nlohmann::json> entries(const std::string& path) const {
        std::vector<nlohmann::json> out;
        for (const auto& entry : journal())
            if (entry["path"] == path) out.push_back(entry);
        return out;
    }
    // Waits until count entries for path arrived (or the deadline passes).
    std::vector<nlohmann::json> wait_for(const std::string& path, size_t count,
                                         std::chrono::seconds deadline = std::chrono::seconds(20)) {
        auto until = std::chrono::steady_clock::now() + deadline;
        auto found = entries(path);
        while (found.size() < count && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            found = entries(path);
        }
        return found;
    }

  private:
    std::unique_ptr<ChildProcess> child_;
    int port_ = 0;
};

// Points the service base address at the given address while alive, then
// puts back what was there.
class ServiceBase {
  public:
    explicit ServiceBase(const std::string& base) {
        if (const char* old = std::getenv("VIDEOTOOLS_SERVICE_BASE")) saved_ = old;
        setenv("VIDEOTOOLS_SERVICE_BASE", base.c_str(), 1);
    }
    ~ServiceBase() {
        if (saved_)
            setenv("VIDEOTOOLS_SERVICE_BASE", saved_->c_str(), 1);
        else
            unsetenv("VIDEOTOOLS_SERVICE_BASE");
    }

  private:
    std::optional<std::string> saved_;
};

// An address where nothing listens: a port the system just handed out and took back.
inline std::string unreachable_base() {
    ReferenceService gone;
    std::string base = gone.base();
    gone.stop();
    return base;
}
