// An HTTP server on 127.0.0.1 (port 0) that answers each path with a planned
// reply written on a raw socket: endless, huge, trickling or silent bodies,
// lengths that lie. It writes in small pieces with pauses, as a server on a
// network does, and notes how much each path got sent before the client hung
// up, so tests can tell that the client stopped reading.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

struct PlannedReply {
    int status = 200;
    std::optional<std::string> content_length;  // the header's value, when one is sent
    std::string body;                           // sent first, in pieces
    // Then `piece` again and again until `endless_after` bytes of body went
    // out in all (UINT64_MAX: until the client hangs up).
    std::string piece;
    uint64_t endless_after = 0;
    size_t piece_size = 1024;                 // at most this much per write
    std::chrono::milliseconds pause{0};       // between writes
    std::chrono::milliseconds hold_first{0};  // after the headers, before any body
    // Runs on the connection's thread before the reply is written.
    std::function<void()> before_reply;
};

class HostileServer {
  public:
    HostileServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0)
            throw std::runtime_error("hostile server: cannot listen");
        socklen_t size = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~HostileServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
        }
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        for (auto& connection : connections_) connection.join();
        ::close(listener_);
    }

    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    // Paths without a plan get a 404.
    void plan(const std::string& path, PlannedReply reply) {
        std::lock_guard lock(mutex_);
        plans_[path] = std::move(reply);
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return origin() + path; }

    // Requests that came for the path so far.
    size_t requests(const std::string& path) const {
        std::lock_guard lock(mutex_);
        auto found = requests_.find(path);
        return found == requests_.end() ? 0 : found->second;
    }
    // Body bytes written for the path, over all its requests.
    uint64_t sent(const std::string& path) const {
        std::lock_guard lock(mutex_);
        auto found = sent_.find(path);
        return found == sent_.end() ? 0 : found->second;
    }
    // Waits until every connection so far has ended (the client hung up or the
    // reply was written); false when that did not happen by the deadline.
    bool quiet_by(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        return ended_.wait_until(lock, deadline, [this] { return open_ == 0; });
    }

  private:
    void accept_loop() {
        for (;;) {
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            std::lock_guard lock(mutex_);
            if (stopping_) {
                ::close(client);
                return;
            }
            clients_.push_back(client);
            ++open_;
            connections_.emplace_back([this, client] {
                serve(client);
                std::lock_guard done(mutex_);
                std::erase(clients_, client);
                ::close(client);
                --open_;
                ended_.notify_all();
            });
        }
    }

    // The request line and headers, with any request body read and dropped.
    static std::optional<std::string> read_request(int fd) {
        std::string request;
        char buffer[4096];
        size_t end;
        while ((end = request.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return std::nullopt;
            request.append(buffer, static_cast<size_t>(n));
        }
        size_t body_length = 0;
        std::string head = request.substr(0, end);
        for (size_t at = 0; (at = head.find("\r\n", at)) != std::string::npos;) {
            at += 2;
            std::string line = head.substr(at, head.find("\r\n", at) - at);
            if (line.size() > 15 && strncasecmp(line.c_str(), "content-length:", 15) == 0)
                body_length = std::stoul(line.substr(15));
        }
        size_t have = request.size() - end - 4;
        while (have < body_length) {
            ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, body_length - have), 0);
            if (n <= 0) return std::nullopt;
            have += static_cast<size_t>(n);
        }
        return head.substr(0, head.find("\r\n"));
    }

    // Waits for the pause, or less when the client hung up or the server stops;
    // false in those cases.
    bool pause(int fd, std::chrono::milliseconds length) {
        auto until = std::chrono::steady_clock::now() + length;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return false;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return true;
            pollfd watch{fd, POLLIN | POLLRDHUP, 0};
            int slice = static_cast<int>(std::min<int64_t>(left.count(), 50));
            if (::poll(&watch, 1, slice) > 0) {
                char c;
                if (::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return false;
            }
        }
    }

    static bool write_all(int fd, const char* data, size_t size) {
        while (size > 0) {
            ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    void count_sent(const std::string& path, size_t bytes) {
        std::lock_guard lock(mutex_);
        sent_[path] += bytes;
    }

    // Writes text in pieces with the plan's pauses; false once the client is gone.
    bool trickle(int fd, const std::string& path, const PlannedReply& plan,
                 const std::string& text) {
        for (size_t at = 0; at < text.size(); at += plan.piece_size) {
            size_t size = std::min(plan.piece_size, text.size() - at);
            if (!write_all(fd, text.data() + at, size)) return false;
            count_sent(path, size);
            if (plan.pause.count() > 0 && !pause(fd, plan.pause)) return false;
        }
        return true;
    }

    void serve(int fd) {
        auto line = read_request(fd);
        if (!line) return;
        size_t from = line->find(' ') + 1;
        std::string path = line->substr(from, line->find(' ', from) - from);
        PlannedReply plan;
        {
            std::lock_guard lock(mutex_);
            ++requests_[path];
            auto found = plans_.find(path);
            if (found == plans_.end()) {
                plan.status = 404;
                plan.content_length = "0";
            } else {
                plan = found->second;
            }
        }
        if (plan.before_reply) plan.before_reply();
        std::string head = "HTTP/1.1 " + std::to_string(plan.status) + " Planned\r\n";
        if (plan.content_length) head += "Content-Length: " + *plan.content_length + "\r\n";
        head += "Content-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
        if (!write_all(fd, head.data(), head.size())) return;
        if (plan.hold_first.count() > 0 && !pause(fd, plan.hold_first)) return;
        if (!trickle(fd, path, plan, plan.body)) return;
        if (plan.piece.empty()) return;
        for (uint64_t written = plan.body.size(); written < plan.endless_after;
             written += plan.piece.size())
            if (!trickle(fd, path, plan, plan.piece)) return;
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> connections_;  // guarded by mutex_ while the acceptor runs
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    std::map<std::string, PlannedReply> plans_;
    std::map<std::string, size_t> requests_;
    std::map<std::string, uint64_t> sent_;
    std::vector<int> clients_;
    size_t open_ = 0;
    bool stopping_ = false;
};
