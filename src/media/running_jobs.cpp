/*
 * Keeps a locked multimap from task id to the cancel scopes of live jobs, so that they can be
 * cancelled by id or all together.
 */
#include "media/running_jobs.h"

RunningJobs::Entry::Entry(RunningJobs& jobs, std::string task_id) : jobs_(jobs) {
    std::lock_guard lock(jobs_.mutex_);
    place_ = jobs_.running_.emplace(std::move(task_id), &scope_);
}

RunningJobs::Entry::~Entry() {
    std::lock_guard lock(jobs_.mutex_);
    // Erasing by iterator leaves other jobs under the same id registered.
    jobs_.running_.erase(place_);
}

bool RunningJobs::cancel(const std::string& task_id) {
    std::lock_guard lock(mutex_);
    auto [first, last] = running_.equal_range(task_id);
    bool any = false;
    // cancel() comes first so that || cannot skip it.
    for (auto it = first; it != last; ++it) any = it->second->cancel() || any;
    return any;
}

void RunningJobs::cancel_all() {
    std::lock_guard lock(mutex_);
    for (auto& [id, scope] : running_) scope->cancel();
}
