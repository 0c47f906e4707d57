/*
 * Keeps work files in a mutex-guarded multimap keyed by owner; erasing an owner's entries destroys
 * their WorkFile objects.
 */
#include "platform/held_work_files.h"

#include <utility>

void HeldWorkFiles::hold(const std::string& owner, WorkFile file) {
    std::lock_guard lock(mutex_);
    files_.emplace(owner, std::move(file));
}

void HeldWorkFiles::release(const std::string& owner) {
    std::lock_guard lock(mutex_);
    files_.erase(owner);
}
