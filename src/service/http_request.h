// The client of the maker's service: addresses, the common headers, plain and
// encrypted exchanges, the envelopes and the per-run service key.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "app/result.h"
#include "service/service_call.h"

// Where a path goes: unchanged when it holds "http://" or "https://" anywhere,
// otherwise appended to the service base address as it stands.
std::string get_real_url(const std::string& path);

// POSTs body unchanged with the common headers; the reply body whatever the
// HTTP status, or the client's error (also when the call's limits are passed).
Result<std::string> post(const std::string& path, const std::string& body,
                         const ServiceCall& call = ServiceCall());

// The reply of get when the service cannot be reached.
inline constexpr const char* kMyResponse = R"({"message":"error","code":400})";

// GETs with the common headers; the reply body whatever the HTTP status, or
// kMyResponse when it could not be fetched within the call's limits.
std::string get(const std::string& path, const ServiceCall& call = ServiceCall());

// The encrypted request envelope: "body" then "dt".
struct BaseVi {
    std::string body;
    std::string dt;
};

// The encrypted part of a reply.
struct RtData {
    std::string body;
    std::string dt;
    std::string expired;
};

// The reply envelope.
struct BaseVo {
    int32_t status = 0;
    std::string message;
    std::string timestamp;
    std::optional<RtData> data;  // absent or null
};

// Reads a reply envelope; fails on anything that is not one.
Result<BaseVo> parse_base_vo(const std::string& text);

// A moment as "%Y-%m-%d %H:%M:%S" in UTC.
std::string utc_time_text(std::chrono::system_clock::time_point when);

// Encrypts the payload's compact JSON with the key derived from the service
// key and the current UTC time, and serialises the BaseVi. Fails when the
// payload is longer than the cipher takes.
Result<std::string> getPackageString(const nlohmann::ordered_json& payload,
                                     const std::string& service_key);
// The same for a given request time (the "dt").
Result<std::string> getPackageString(const nlohmann::ordered_json& payload,
                                     const std::string& service_key, const std::string& dt);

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

// The encrypted exchange: posts body (normally from getPackageString) and
// returns the decrypted reply, or the reply's status as decimal text when it
// carries no data or a status other than 200. Fails when the request cannot be
// sent, the reply is not an envelope or its payload does not decrypt.
Result<std::string> url_request(const std::string& path, const std::string& body,
                                const ServiceCall& call = ServiceCall());

// Text in the quoted, escaped form the diagnostics print it in.
std::string debug_text(const std::string& text);
