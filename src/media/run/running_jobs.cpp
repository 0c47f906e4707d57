/*
 * Keeps a locked multimap from task id to the cancel scopes of live jobs, which entries join and
 * leave, so that jobs can be cancelled by id or all at once and a caller can wait for the last to
 * leave.
 */
#include "media/run/running_jobs.h"

RunningJobs::Entry::Entry(RunningJobs& jobs, std::string task_id) : jobs_(jobs) {
    std::lock_guard lock(jobs_.mutex_);
    place_ = jobs_.running_.emplace(std::move(task_id), &scope_);
    // A job that comes after the close is cancelled before it starts anything.
    if (jobs_.closed_) scope_.cancel();
}

RunningJobs::Entry::~Entry() {
    std::lock_guard lock(jobs_.mutex_);
    jobs_.running_.erase(place_);
    if (jobs_.running_.empty()) jobs_.idle_.notify_all();
}

bool RunningJobs::cancel(const std::string& task_id) {
    std::lock_guard lock(mutex_);
    auto [first, last] = running_.equal_range(task_id);
    bool any = false;
    // cancel() stands before || so that later scopes are still cancelled once any is true.
    for (auto it = first; it != last; ++it) any = it->second->cancel() || any;
    return any;
}

size_t RunningJobs::count() {
    std::lock_guard lock(mutex_);
    return running_.size();
}

void RunningJobs::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& [id, scope] : running_) scope->cancel();
}

bool RunningJobs::wait_until_idle(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // The wait lets go of the mutex, which ending entries need to remove themselves.
    return idle_.wait_until(lock, deadline, [this] { return running_.empty(); });
}
