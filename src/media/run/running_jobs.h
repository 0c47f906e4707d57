// The jobs that "cancel_ffmpeg" can end, by task id, and that closing the
// window asks about and ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include "platform/process.h"

class RunningJobs {
  public:
    // One job, registered under its task id while it lives. Every child that
    // the job starts goes under its scope. A job's work files are gone by the
    // time its entry is: the entry is made before them and ends after them.
    class Entry {
      public:
        Entry(RunningJobs& jobs, std::string task_id);
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        CancelScope& scope() { return scope_; }

      private:
        RunningJobs& jobs_;
        std::multimap<std::string, CancelScope*>::iterator place_;
        CancelScope scope_;
    };

    // Ends every job running under the id; false when none was.
    bool cancel(const std::string& task_id);
    // How many jobs run now.
    size_t count();
    // Ends every job and every one that starts later: the program is closing.
    void close();
    // Waits until no job runs or the deadline has passed; true when none runs.
    bool wait_until_idle(std::chrono::steady_clock::time_point deadline);

  private:
    std::mutex mutex_;
    std::condition_variable idle_;
    bool closed_ = false;
    std::multimap<std::string, CancelScope*> running_;
};
