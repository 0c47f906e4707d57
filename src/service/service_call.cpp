/*
 * Runs an HTTP exchange inside its call's bounds: a turn is taken at the gate, the time still left
 * becomes the timeout, and the turn is given back on every return.
 */
#include "service/service_call.h"

namespace {

// How often a waiter looks at its stop flag.
constexpr std::chrono::milliseconds kStopCheck{100};

}  // namespace

bool ServiceGate::enter(std::chrono::steady_clock::time_point deadline,
                        const std::atomic<bool>* stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop != nullptr && stop->load()) return false;
        if (running_ < most_) break;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // Nothing here signals freed_ when stop turns true, so a waiter wakes at least every 100
        // ms to look at it.
        freed_.wait_until(lock, std::min(deadline, now + kStopCheck));
    }
    ++running_;
    return true;
}

void ServiceGate::leave() {
    {
        std::lock_guard lock(mutex_);
        --running_;
    }
    freed_.notify_one();
}

Result<HttpReply> ServiceCall::exchange(HttpExchange exchange) const {
    if (gate != nullptr && !gate->enter(deadline, stop)) {
        if (stopped()) return fail("the call was stopped");
        return fail("no turn for the call before its deadline (" + std::to_string(gate->most()) +
                    " calls to the service at once)");
    }
    struct Leave {
        ServiceGate* gate;
        ~Leave() {
            if (gate != nullptr) gate->leave();
        }
    } leave{gate};
    // Taken after the gate, so waiting there shortens the timeout; rounding up turns 0.4 ms left
    // into 1, not 0.
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail("the call's deadline has passed");
    exchange.limits = limits;
    exchange.limits.timeout = left;
    exchange.stop = stop;
    return http_exchange(exchange);
}
