#include "app/task_pool.h"

#include <chrono>
#include <thread>

void TaskPool::submit(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(task));
    if (idle_ >= queue_.size() || workers_ >= most_workers_) {
        wake_.notify_one();
        return;
    }
    ++workers_;
    lock.unlock();
    // Workers are detached: the process ends without waiting for running jobs.
    std::thread([this] { work(); }).detach();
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
