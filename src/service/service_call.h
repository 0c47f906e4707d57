// The bounds of calls to the maker's service: how long one may take, how much
// it may receive, and how many exchanges may run at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "service/http_transport.h"

// Lets a few exchanges run at once; the others wait their turn.
class ServiceGate {
  public:
    static constexpr size_t kMostAtOnce = 4;

    ServiceGate() : ServiceGate(kMostAtOnce) {}
    explicit ServiceGate(size_t most) : most_(most) {}
    ServiceGate(const ServiceGate&) = delete;
    ServiceGate& operator=(const ServiceGate&) = delete;

    size_t most() const { return most_; }

    // Waits for a turn until the deadline passes or stop turns true; false
    // when no turn came. A true answer must be matched by leave().
    bool enter(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* stop);
    void leave();

  private:
    std::mutex mutex_;
    std::condition_variable freed_;
    size_t most_;
    size_t running_ = 0;
};

// One call to the service (a page command, one heartbeat): its exchanges'
// limits, the moment by which the whole call must be over, the gate its
// exchanges pass, and a flag that stops it early.
struct ServiceCall {
    explicit ServiceCall(const HttpLimits& bounds = {}, ServiceGate* turns = nullptr,
                         const std::atomic<bool>* stop_flag = nullptr)
        : limits(bounds),
          deadline(std::chrono::steady_clock::now() + bounds.timeout),
          gate(turns),
          stop(stop_flag) {}

    HttpLimits limits;
    std::chrono::steady_clock::time_point deadline;
    ServiceGate* gate;
    const std::atomic<bool>* stop;

    bool stopped() const { return stop != nullptr && stop->load(); }
    // Runs one exchange within the call: waits for a turn at the gate, then
    // gives the exchange what is left of the call's time.
    Result<HttpReply> exchange(HttpExchange exchange) const;
};

// The limits and the gate shared by every service call of the page's commands.
struct ServiceCalls {
    HttpLimits limits;
    ServiceGate gate;

    // A call that starts now.
    ServiceCall start() { return ServiceCall(limits, &gate); }
};
