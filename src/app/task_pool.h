// Worker threads for command invocations.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "app/thread_start.h"

// Grows a thread whenever a task arrives and every worker is busy, so a long
// job (an encoder run, an open dialog) never delays another command; idle
// workers linger for a while and then end. A pool given a most number of
// workers queues what arrives beyond it instead of growing. Workers are
// detached threads: the process may end while they run, but destroying the
// pool waits for them. When no thread can be started and no worker is left
// to take the queue, the submitting thread runs it itself: a task is never
// left waiting for a worker that does not exist.
class TaskPool {
  public:
    explicit TaskPool(size_t most_workers = SIZE_MAX, ThreadStarter start = start_detached_thread)
        : most_workers_(most_workers), start_(std::move(start)) {}
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;
    // Waits for running tasks to finish and idle workers to leave.
    ~TaskPool();

    void submit(std::function<void()> task);

  private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::condition_variable gone_;
    size_t idle_ = 0;
    size_t workers_ = 0;  // started or starting; a failed start is taken back
    size_t most_workers_;
    ThreadStarter start_;
    bool stopping_ = false;
};
