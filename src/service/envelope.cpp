/*
 * Builds the encrypted request text and reads the outer JSON of a reply without deciphering it. A
 * request's time text goes both into the key and, in the clear, into "dt", so that the receiver
 * can derive the same key. Replies carry a "dt" of their own for the same purpose; parse_base_vo
 * checks that the parts are there with the right types and leaves judging the status to its
 * caller.
 */
#include "service/envelope.h"

#include <ctime>

#include "app/json_text.h"
#include "service/cipher.h"

namespace {

// The pointer leads into object and is valid only while that lives. A member holding JSON null
// gives a pointer, not nullptr.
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

Result<BaseVo> parse_base_vo(const std::string& text) {
    // The false turns parse exceptions off; bad text gives a discarded value instead.
    nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return fail("the reply is not a JSON object");
    BaseVo vo;
    const nlohmann::json* status = member(json, "status");
    // Checked before the conversion, which would cut 4294967496 down to 200 and make it look like
    // success.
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
    // gmtime_r fills the local parts, so the heartbeat thread and other callers can format times
    // at once.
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
