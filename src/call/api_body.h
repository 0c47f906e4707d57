// Reply envelope and payload record exchanged with the page.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/json_text.h"

// Payload carried Base64-encoded in replies and as plain JSON text in events.
// Members keep the order obj, args, data; each is usually a string but may hold
// any JSON value.
struct ApiBodyData {
    nlohmann::ordered_json obj = "";
    nlohmann::ordered_json args = "";
    nlohmann::ordered_json data = "";

    // Compact JSON text; non-ASCII characters are written as they are.
    std::string to_json() const;
};

// The payload of a reply's text (the form to_json writes), or nullopt when
// the reply carries none or cannot be read.
std::optional<ApiBodyData> reply_payload(const std::string& reply);

// The reply every gateway invocation ends with.
struct ApiBody {
    uint16_t code = 0;
    std::string message = "success";
    std::optional<std::string> data;

    // Sets code 200 and stores the Base64 form of the payload's JSON text.
    void set_payload(const ApiBodyData& payload);
    // Shorthand for a payload whose obj is the given text.
    void set_result(const std::string& obj);
    // Stores the payload and leaves the code as it is.
    void attach(const ApiBodyData& payload);

    std::string to_json() const;
};
