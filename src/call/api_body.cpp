/*
 * Packs a payload record into the Base64 data field of a reply envelope and takes it out again. On
 * the way out the record becomes JSON text, then Base64, then a string inside the envelope's own
 * JSON; reply_payload undoes these layers in reverse and gives up at the first that does not read.
 */
#include "call/api_body.h"

#include "app/codec.h"

std::string ApiBodyData::to_json() const {
    nlohmann::ordered_json record;
    record["obj"] = obj;
    record["args"] = args;
    record["data"] = data;
    return dump_compact(record);
}

void ApiBody::set_payload(const ApiBodyData& payload) {
    code = 200;
    data = base64_encode(payload.to_json());
}

void ApiBody::attach(const ApiBodyData& payload) {
    data = base64_encode(payload.to_json());
}

void ApiBody::set_result(const std::string& obj) {
    set_payload(ApiBodyData{obj, "", ""});
}

std::optional<ApiBodyData> reply_payload(const std::string& reply) {
    // With exceptions off, malformed text parses to a discarded value, which fails the is_object
    // test.
    auto envelope = nlohmann::json::parse(reply, nullptr, false);
    if (!envelope.is_object() || !envelope["data"].is_string()) return std::nullopt;
    auto text = base64_decode(envelope["data"].get<std::string>());
    if (!text) return std::nullopt;
    auto record = nlohmann::ordered_json::parse(*text, nullptr, false);
    if (!record.is_object()) return std::nullopt;
    return ApiBodyData{record.value("obj", nlohmann::ordered_json("")),
                       record.value("args", nlohmann::ordered_json("")),
                       record.value("data", nlohmann::ordered_json(""))};
}

std::string ApiBody::to_json() const {
    nlohmann::ordered_json record;
    record["code"] = code;
    record["message"] = message;
    // An unset payload is written as null, which reply_payload reads as none.
    record["data"] = data ? nlohmann::ordered_json(*data) : nlohmann::ordered_json(nullptr);
    return dump_compact(record);
}
