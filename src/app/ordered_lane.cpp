/*
 * Feeds a queue to at most one drain at a time, started by the submit() that finds running_ false;
 * later submits only queue.
 */
#include "app/ordered_lane.h"

#include <spdlog/spdlog.h>

#include <system_error>

#include "app/run_and_wait.h"

OrderedLane::~OrderedLane() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !running_; });
}

void OrderedLane::submit(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
        if (running_) return;
        running_ = true;
    }
    try {
        start_([this] { drain(); });
    } catch (const std::system_error& error) {
        spdlog::error("no lane thread could be started: {}", error.what());
        drain();
    }
}

void OrderedLane::run_and_wait(const std::function<void()>& task) {
    ::run_and_wait([this](std::function<void()> wrapped) { submit(std::move(wrapped)); }, task);
}

void OrderedLane::drain() {
    std::unique_lock lock(mutex_);
    run_queued(queue_, lock);
    running_ = false;
    // Notified with the lock still held, so the waiting destructor cannot return and destroy idle_
    // during the call.
    idle_.notify_all();
}
