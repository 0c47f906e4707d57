/*
 * Keeps the service key in a process-wide cache and fetches it on first need. DataInfo::New asks
 * find_or_fetch, which lets one caller per name run fetchDataInfo while others wait for the stored
 * result. mutex_ guards both the entries and the set of running fetches. A fetch that fails
 * without being stopped gives the fallback entry, which is stored like a fetched key and so serves
 * later calls until it is replaced or cleared.
 */
#include "service/key_cache.h"

#include <spdlog/spdlog.h>

#include "app/deployment.h"
#include "app/json_text.h"
#include "app/text.h"
#include "service/cipher.h"
#include "service/device_identity.h"
#include "service/envelope.h"
#include "service/service_exchange.h"

namespace {

constexpr const char* kDataInfoName = "data_info";
constexpr const char* kFallbackExpiry = "2021-01-01";

DataInfo fallback_entry() {
    return DataInfo{fallback_key(), kFallbackExpiry};
}

}  // namespace

std::optional<DataInfo> DataCache::find(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(name);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

void DataCache::store(const std::string& name, const DataInfo& info) {
    std::lock_guard lock(mutex_);
    entries_[name] = info;
}

void DataCache::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

std::optional<DataInfo> DataCache::find_or_fetch(
    const std::string& name, const std::function<std::optional<DataInfo>()>& fetch,
    const ServiceCall& call) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Looked up before the stop and deadline tests, so a cached entry is returned even to a
        // call that has run out of time. A waiter that wakes to no entry and no running fetch
        // leaves the loop and becomes the fetcher itself.
        auto found = entries_.find(name);
        if (found != entries_.end()) return found->second;
        if (fetching_.count(name) == 0) break;
        auto now = std::chrono::steady_clock::now();
        if (call.stopped() || now >= call.deadline) return std::nullopt;
        // Wakes now and then to notice a stop.
        landed_.wait_until(lock, std::min(call.deadline, now + std::chrono::milliseconds(100)));
    }
    fetching_.insert(name);
    // store and Landed lock the same mutex, so holding it through the fetch would deadlock, and it
    // would block other names for as long as the network takes.
    lock.unlock();
    // Whatever happens in fetch, the waiters must learn that it ended.
    struct Landed {
        DataCache& cache;
        const std::string& name;
        ~Landed() {
            {
                std::lock_guard lock(cache.mutex_);
                cache.fetching_.erase(name);
            }
            cache.landed_.notify_all();
        }
    };
    std::optional<DataInfo> fetched;
    {
        // landed is destroyed after store has run, so a woken waiter finds the entry instead of
        // fetching again.
        Landed landed{*this, name};
        fetched = fetch();
        if (fetched) store(name, *fetched);
    }
    return fetched;
}

DataCache& DATA_CACHE() {
    static DataCache cache;
    return cache;
}

std::optional<DataInfo> fetchDataInfo(const ServiceCall& call) {
    auto reply = post("tokenKey", dump_compact(HEART().to_json()), call);
    if (!reply) {
        if (call.stopped()) return std::nullopt;
        spdlog::warn("error:{}", quoted_form(reply.error()));
        return fallback_entry();
    }
    auto vo = parse_base_vo(*reply);
    if (!vo || !vo->data || vo->status != 200) return fallback_entry();
    // The seed takes the place of the service key here, since that key is what this reply brings.
    auto key = decrypt(vo->data->body, derive_key(key_seed(), vo->data->dt));
    // A key reply that does not decrypt is as good as none.
    if (!key) return fallback_entry();
    return DataInfo{*key, vo->data->expired};
}

DataInfo DataInfo::New(const ServiceCall& call) {
    auto info = DATA_CACHE().find_or_fetch(
        kDataInfoName, [&call] { return fetchDataInfo(call); }, call);
    // A fetch cut short by shutdown, or a wait that outlasted the call, caches nothing.
    return info ? *info : fallback_entry();
}
