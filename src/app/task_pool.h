// Worker threads for command invocations.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

// Grows a thread whenever a task arrives and every worker is busy, so a long
// job (an encoder run, an open dialog) never delays another command; idle
// workers linger for a while and then end. A pool given a most number of
// workers queues what arrives beyond it instead of growing.
class TaskPool {
  public:
    TaskPool() = default;
    explicit TaskPool(size_t most_workers) : most_workers_(most_workers) {}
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
    size_t workers_ = 0;
    size_t most_workers_ = SIZE_MAX;
    bool stopping_ = false;
};
