#include "service/http_request.h"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <ctime>
#include <iostream>

#include "app/deployment.h"
#include "app/json_text.h"
#include "service/cipher.h"
#include "service/device_identity.h"
#include "service/http_transport.h"

namespace {

constexpr const char* kDataInfoName = "data_info";
constexpr const char* kFallbackExpiry = "2021-01-01";

// TAMRIN is the application code; DeviceNo is read afresh for every request.
std::vector<std::string> common_headers(bool with_content_type) {
    std::vector<std::string> headers;
    if (with_content_type) headers.push_back("Content-Type: application/json");
    headers.push_back("TAMRIN: 11");
    headers.push_back("DeviceNo: " + DeviceNo::New().get());
    headers.push_back("OemId: 0");
    return headers;
}

// Diagnostics on standard output go out as one write so threads do not mix them.
void print_line(const std::string& line) {
    std::cout << line + "\n" << std::flush;
}

DataInfo fallback_entry() {
    return DataInfo{fallback_key(), kFallbackExpiry};
}

const nlohmann::json* member(const nlohmann::json& object, const char* name) {
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

Result<std::string> text_member(const nlohmann::json& object, const char* name) {
    const nlohmann::json* value = member(object, name);
    if (value == nullptr || !value->is_string())
        return fail(std::string("the reply lacks the text \"") + name + "\"");
    return value->get<std::string>();
}

}  // namespace

std::string get_real_url(const std::string& path) {
    if (path.find("http://") != std::string::npos || path.find("https://") != std::string::npos)
        return path;
    return service_base() + path;
}

Result<std::string> post(const std::string& path, const std::string& body,
                         const ServiceCall& call) {
    HttpExchange exchange;
    exchange.url = get_real_url(path);
    exchange.headers = common_headers(true);
    exchange.body = body;
    auto reply = call.exchange(std::move(exchange));
    if (!reply) return fail(reply.error());
    return std::move(reply->body);
}

std::string get(const std::string& path, const ServiceCall& call) {
    HttpExchange exchange;
    exchange.url = get_real_url(path);
    exchange.headers = common_headers(false);
    exchange.follow_redirects = true;
    auto reply = call.exchange(std::move(exchange));
    if (!reply) {
        spdlog::warn("{} not fetched: {}", path, reply.error());
        return kMyResponse;
    }
    return std::move(reply->body);
}

Result<BaseVo> parse_base_vo(const std::string& text) {
    nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return fail("the reply is not a JSON object");
    BaseVo vo;
    const nlohmann::json* status = member(json, "status");
    if (status == nullptr || !status->is_number_integer() || *status < INT32_MIN ||
        *status > INT32_MAX)
        return fail("the reply lacks a numeric \"status\"");
    vo.status = status->get<int32_t>();
    auto message = text_member(json, "message");
    auto timestamp = text_member(json, "timestamp");
    if (!message) return fail(message.error());
    if (!timestamp) return fail(timestamp.error());
    vo.message = *message;
    vo.timestamp = *timestamp;
    const nlohmann::json* data = member(json, "data");
    if (data != nullptr && !data->is_null()) {
        if (!data->is_object()) return fail("the reply's \"data\" is not an object");
        auto body = text_member(*data, "body");
        auto dt = text_member(*data, "dt");
        auto expired = text_member(*data, "expired");
        if (!body) return fail(body.error());
        if (!dt) return fail(dt.error());
        if (!expired) return fail(expired.error());
        vo.data = RtData{*body, *dt, *expired};
    }
    return vo;
}

std::string utc_time_text(std::chrono::system_clock::time_point when) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

Result<std::string> getPackageString(const nlohmann::ordered_json& payload,
                                     const std::string& service_key) {
    return getPackageString(payload, service_key, utc_time_text(std::chrono::system_clock::now()));
}

Result<std::string> getPackageString(const nlohmann::ordered_json& payload,
                                     const std::string& service_key, const std::string& dt) {
    auto body = encrypt(dump_compact(payload), derive_key(service_key, dt));
    if (!body) return body;
    nlohmann::ordered_json vi;
    vi["body"] = *body;
    vi["dt"] = dt;
    return dump_compact(vi);
}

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
        auto found = entries_.find(name);
        if (found != entries_.end()) return found->second;
        if (fetching_.count(name) == 0) break;
        auto now = std::chrono::steady_clock::now();
        if (call.stopped() || now >= call.deadline) return std::nullopt;
        // Wakes now and then to notice a stop.
        landed_.wait_until(lock, std::min(call.deadline, now + std::chrono::milliseconds(100)));
    }
    fetching_.insert(name);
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
        print_line("error:" + debug_text(reply.error()));
        return fallback_entry();
    }
    auto vo = parse_base_vo(*reply);
    if (!vo || !vo->data || vo->status != 200) return fallback_entry();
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

Result<std::string> url_request(const std::string& path, const std::string& body,
                                const ServiceCall& call) {
    DataInfo info = DataInfo::New(call);
    auto reply = post(path, body, call);
    if (!reply) {
        print_line("postdata err: " + debug_text(reply.error()));
        return fail(reply.error());
    }
    auto vo = parse_base_vo(*reply);
    if (!vo) return fail(vo.error());
    if (!vo->data) {
        print_line("Data is None");
        return std::to_string(vo->status);
    }
    if (vo->status != 200) return std::to_string(vo->status);
    return decrypt(vo->data->body, derive_key(info.key, vo->data->dt));
}

std::string debug_text(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char escaped[12];
                    std::snprintf(escaped, sizeof escaped, "\\u{%x}", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}
