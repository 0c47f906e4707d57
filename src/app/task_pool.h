// Worker threads for command invocations.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// Grows a thread whenever a task arrives and every worker is busy, so a long
// job (an encoder run, an open dialog) never delays another command; idle
// workers linger for a while and then end.
class TaskPool {
  public:
    TaskPool() = default;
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
    bool stopping_ = false;
};
