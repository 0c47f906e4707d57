// Starts the page's invocations off the calling thread.
#pragma once

#include <functional>
#include <string>

#include "app/ordered_lane.h"
#include "app/task_pool.h"
#include "call/request.h"

// Commands that change the stored settings take effect one after another in
// the order they were started, whatever the pool does with the others.
// Commands whose work is short tool runs wait their turn on a few workers of
// their own, so a flood of them holds neither threads nor anything else up;
// every other command runs at once on the pool.
class CommandRouter {
  public:
    CommandRouter(GatewayEnv& env, TaskPool& pool)
        : env_(env), pool_(pool), short_runs_(env.short_runs.most()) {}

    // Call in the order the commands arrived. done gets the reply text on a
    // worker thread.
    void start(const std::string& apiname, const std::string& args, const std::string& extadata,
               std::function<void(const std::string&)> done);

  private:
    GatewayEnv& env_;
    TaskPool& pool_;
    TaskPool short_runs_;
};

// True for the commands whose whole work is a change of the stored settings.
bool writes_settings(const std::string& apiname);
// True for the commands whose whole work is describing files with the tool.
bool only_describes_files(const std::string& apiname);
