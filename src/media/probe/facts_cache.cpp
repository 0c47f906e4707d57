/*
 * Keeps the stream facts of files in one process-wide map, looked up by path and guarded by a
 * mutex. Storing files the facts under the stamp the caller took. Looking up takes a fresh stamp
 * and answers only when size and time of change still match.
 */
#include "media/probe/facts_cache.h"

#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

// Facts are small; a few thousand files' worth is a few megabytes at most.
constexpr size_t kMostFiles = 4096;

class FactsCache {
  public:
    void keep(const FileStamp& stamp, const MediaFacts& facts) {
        std::lock_guard lock(mutex_);
        auto [entry, added] = entries_.insert_or_assign(stamp.path, std::pair{stamp, facts});
        // A path already held keeps its old place in order_, so each path stands there once and
        // eviction goes by first arrival, not by last use.
        if (!added) return;
        order_.push_back(stamp.path);
        if (order_.size() > kMostFiles) {
            entries_.erase(order_.front());
            order_.pop_front();
        }
    }
    std::optional<MediaFacts> find(const FileStamp& stamp) {
        std::lock_guard lock(mutex_);
        auto entry = entries_.find(stamp.path);
        if (entry == entries_.end() || !(entry->second.first == stamp)) return std::nullopt;
        return entry->second.second;
    }

  private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::pair<FileStamp, MediaFacts>> entries_;
    std::deque<std::string> order_;  // paths, oldest first
};

FactsCache& recent_facts() {
    static FactsCache cache;
    return cache;
}

}  // namespace

void remember_facts(const FileStamp& stamp, const MediaFacts& facts) {
    recent_facts().keep(stamp, facts);
}

std::optional<MediaFacts> remembered_facts(const std::string& path) {
    auto stamp = stamp_of(path);
    if (!stamp) return std::nullopt;
    return recent_facts().find(*stamp);
}
