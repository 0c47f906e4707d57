// The jobs that "cancel_ffmpeg" can end, by task id.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/process.h"

class RunningJobs {
  public:
    // One job, registered under its task id while it lives. Every child that
    // the job starts goes under its scope.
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
    // Ends every job (the program is ending).
    void cancel_all();

  private:
    std::mutex mutex_;
    std::multimap<std::string, CancelScope*> running_;
};
