/*
 * Runs one thread that posts the device record, rests, and waits for the next tick until it is
 * stopped. stopping_ ends both kinds of waiting: sleep_until sees it through wake_, and a request
 * in flight through the pointer given to ServiceCall.
 */
#include "service/heartbeat.h"

#include <spdlog/spdlog.h>

#include "app/text.h"
#include "service/device_identity.h"
#include "service/http_request.h"

HeartbeatTask::HeartbeatTask(HeartbeatTiming timing) : timing_(timing) {
    // Started in the body, when the members that run() uses are ready.
    thread_ = std::thread([this] { run(); });
}

HeartbeatTask::~HeartbeatTask() {
    stop();
}

void HeartbeatTask::stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that it cannot slip in between sleep_until's test and its wait,
        // which would lose the wake-up.
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool HeartbeatTask::sleep_until(std::chrono::steady_clock::time_point moment) {
    std::unique_lock lock(mutex_);
    return !wake_.wait_until(lock, moment, [this] { return stopping_.load(); });
}

void HeartbeatTask::run() {
    auto next = std::chrono::steady_clock::now();  // the first tick is immediate
    while (sleep_until(next)) {
        spdlog::info("Heartbeat reported at interval!");
        report();
        if (!sleep_until(std::chrono::steady_clock::now() + timing_.pause)) break;
        // Keep the rhythm; a report that overran skips the ticks it missed.
        auto now = std::chrono::steady_clock::now();
        // With a 60 s interval, a report begun at 0 s that ends with its rest at 71 s moves next
        // past 60 to 120. The interval must be positive for this loop to end.
        do next += timing_.interval;
        while (next <= now);
    }
}

void HeartbeatTask::report() {
    // One report is one call: the key (when still missing) and the post share its limits.
    ServiceCall call(HttpLimits{}, nullptr, &stopping_);
    DataInfo info = DataInfo::New(call);
    auto package = getPackageString(HEART().to_json(), info.key);
    if (!package) {
        spdlog::warn("heartbeat not sent: {}", package.error());
        return;
    }
    auto reply = post("heartbeat", *package, call);
    if (reply) {
        spdlog::info("postdata: {}", quoted_form(*reply));
    } else if (!stopping_) {
        spdlog::warn("heartbeat not sent: {}", reply.error());
    }
}

std::unique_ptr<HeartbeatTask> heartbeats(HeartbeatTiming timing) {
    spdlog::info("heartbeats:");
    return std::make_unique<HeartbeatTask>(timing);
}
