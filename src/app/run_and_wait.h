// Hands a task to another thread and waits until it has run there.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

// submit must run the function it is given exactly once, on another thread or,
// when it can start none, before it returns.
inline void run_and_wait(const std::function<void(std::function<void()>)>& submit,
                         const std::function<void()>& task) {
    std::mutex mutex;
    std::condition_variable done_signal;
    bool done = false;
    submit([&] {
        task();
        std::lock_guard lock(mutex);
        done = true;
        done_signal.notify_one();
    });
    std::unique_lock lock(mutex);
    done_signal.wait(lock, [&] { return done; });
}
