/*
 * Detaches new threads and empties task queues; the caller's lock must be held on entry and is
 * held again on return.
 */
#include "app/thread_start.h"

#include <thread>

void start_detached_thread(std::function<void()> work) {
    std::thread(std::move(work)).detach();
}

void run_queued(std::deque<std::function<void()>>& queue, std::unique_lock<std::mutex>& lock) {
    while (!queue.empty()) {
        auto task = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
}
