// One HTTP(S) exchange on libcurl: certificates checked, only http and https,
// bounded in time and size, and a flag that aborts it from another thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/result.h"

// How long an exchange may take and how much it may bring back.
struct HttpLimits {
    std::chrono::milliseconds timeout{30000};  // the whole exchange
    uint64_t max_reply_bytes = 4 * 1024 * 1024;
    // Fewer than low_speed_bytes per second for low_speed_seconds in a row
    // ends the exchange: the other side trickles or has stalled.
    long low_speed_bytes = 1024;
    long low_speed_seconds = 10;
};

struct HttpExchange {
    std::string url;
    std::vector<std::string> headers;  // "Name: value", sent in this order
    std::optional<std::string> body;   // a POST with these bytes when present, else a GET
    bool follow_redirects = false;
    const std::atomic<bool>* stop = nullptr;  // aborts the exchange once it turns true
    HttpLimits limits{};
};

struct HttpReply {
    long status = 0;
    std::string body;
};

// Runs the exchange; any HTTP status is a reply. Fails when the request could
// not be sent, the answer not read, or a limit was passed, with a description.
Result<HttpReply> http_exchange(const HttpExchange& exchange);
