// The service's envelopes: the encrypted request (BaseVi) and the reply
// (BaseVo with its RtData), and the UTC request time they are keyed with.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/result.h"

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
