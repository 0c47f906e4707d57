// The per-run service key: fetched once with the device record, kept in
// DATA_CACHE, the fallback key when the service does not give one.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "service/service_call.h"

// The service key and its expiry text.
struct DataInfo {
    std::string key;
    std::string expired;

    // The cached entry, or fetches one and caches it (the fallback entry when
    // the exchange fails). Callers that find the cache empty while a fetch is
    // under way wait for that one; a caller whose call ends first gets the
    // fallback entry, uncached. The lock is never held across the request.
    static DataInfo New(const ServiceCall& call = ServiceCall());
};

// Service keys by name, guarded by one lock; the only name used is "data_info".
class DataCache {
  public:
    std::optional<DataInfo> find(const std::string& name) const;
    void store(const std::string& name, const DataInfo& info);
    void clear();

    // The entry under name. When there is none, one caller runs fetch and
    // stores what it returns, while the callers that come meanwhile wait for
    // it instead of fetching again. nullopt when fetch gave nothing or the
    // call's deadline or stop came first.
    std::optional<DataInfo> find_or_fetch(const std::string& name,
                                          const std::function<std::optional<DataInfo>()>& fetch,
                                          const ServiceCall& call);

  private:
    mutable std::mutex mutex_;
    std::condition_variable landed_;  // a fetch has ended
    std::map<std::string, DataInfo> entries_;
    std::set<std::string> fetching_;
};

// The process-wide cache, created empty on first use.
DataCache& DATA_CACHE();

// Asks the service for a key with the device record; the fallback entry when
// that fails. Returns nullopt only when stopped midway.
std::optional<DataInfo> fetchDataInfo(const ServiceCall& call = ServiceCall());
