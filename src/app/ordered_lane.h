// Runs tasks one at a time, in the order they were handed in.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "app/thread_start.h"

// A detached worker thread exists only while tasks wait; it ends when the lane
// is empty. The process may end while it runs, but destroying the lane waits
// for it. When no thread can be started, the submitting thread runs the tasks
// itself, still in order.
class OrderedLane {
  public:
    explicit OrderedLane(ThreadStarter start = start_detached_thread) : start_(std::move(start)) {}
    OrderedLane(const OrderedLane&) = delete;
    OrderedLane& operator=(const OrderedLane&) = delete;
    // Waits until every task handed in has run.
    ~OrderedLane();

    void submit(std::function<void()> task);
    // Runs task after everything handed in before it and returns when it is
    // done. Never call it from a task of the same lane.
    void run_and_wait(const std::function<void()>& task);

  private:
    void drain();

    std::mutex mutex_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    bool running_ = false;  // a drain is under way or starting
    ThreadStarter start_;
};
