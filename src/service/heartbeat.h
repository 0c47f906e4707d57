// The periodic report of the device record to the service.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

struct HeartbeatTiming {
    std::chrono::milliseconds interval{60000};
    std::chrono::milliseconds pause{1000};  // rest after each report
};

// A thread that reports at once and then once per interval. A report that
// cannot be sent is logged and the rhythm goes on. stop() (also run by the
// destructor) aborts a request in flight and returns once the thread has ended,
// so nothing is written after it returns.
class HeartbeatTask {
  public:
    explicit HeartbeatTask(HeartbeatTiming timing = {});
    ~HeartbeatTask();
    HeartbeatTask(const HeartbeatTask&) = delete;
    HeartbeatTask& operator=(const HeartbeatTask&) = delete;

    void stop();

  private:
    void run();
    void report();
    // Sleeps until the moment or until stopped; false when stopped.
    bool sleep_until(std::chrono::steady_clock::time_point moment);

    HeartbeatTiming timing_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
};

// Logs "heartbeats:" and starts the task; the owner keeps it until shutdown.
std::unique_ptr<HeartbeatTask> heartbeats(HeartbeatTiming timing = {});
