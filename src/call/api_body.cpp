/*
 * Writes the reply envelope and its payload as JSON. A payload becomes JSON text first and then a
 * Base64 string inside the envelope, so a reader parses twice.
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

void ApiBody::set_result(const std::string& obj) {
    set_payload(ApiBodyData{obj, "", ""});
}

std::string ApiBody::to_json() const {
    nlohmann::ordered_json record;
    record["code"] = code;
    record["message"] = message;
    // Unset data is written as null, which keeps the key present.
    record["data"] = data ? nlohmann::ordered_json(*data) : nlohmann::ordered_json(nullptr);
    return dump_compact(record);
}
