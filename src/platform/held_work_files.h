// Work files that outlive the command that made them: each is held for an
// owner (the task id of the job that uses it, or "" for the holder's whole
// life) and removed when that owner lets it go or the holder ends.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/work_files.h"

class HeldWorkFiles {
  public:
    void hold(const std::string& owner, WorkFile file);
    // Removes the files held for owner.
    void release(const std::string& owner);

  private:
    std::mutex mutex_;
    std::multimap<std::string, WorkFile> files_;
};
