#include "app/task_pool.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <system_error>

void TaskPool::submit(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(task));
    if (idle_ >= queue_.size() || workers_ >= most_workers_) {
        wake_.notify_one();
        return;
    }
    // Counted before it starts, so that tasks arriving meanwhile do not start
    // another worker for the same need.
    ++workers_;
    lock.unlock();
    try {
        start_([this] { work(); });
    } catch (const std::system_error& error) {
        spdlog::error("no worker thread could be started: {}", error.what());
        lock.lock();
        --workers_;
        gone_.notify_all();
        // Workers that exist take the task in turn; without any it runs here.
        if (workers_ == 0) run_queued(queue_, lock);
    }
}

TaskPool::~TaskPool() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    gone_.wait(lock, [this] { return workers_ == 0; });
}

void TaskPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            ++idle_;
            bool woke = wake_.wait_for(lock, std::chrono::seconds(30),
                                       [this] { return !queue_.empty() || stopping_; });
            --idle_;
            if (!woke || queue_.empty()) {
                --workers_;
                gone_.notify_all();
                return;
            }
        }
        auto task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
}
