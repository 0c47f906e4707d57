// One HTTP(S) exchange on libcurl: certificates checked, only http and https,
// bounded connect and stall times, and a flag that aborts it from another thread.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "app/result.h"

struct HttpExchange {
    std::string url;
    std::vector<std::string> headers;  // "Name: value", sent in this order
    std::optional<std::string> body;   // a POST with these bytes when present, else a GET
    bool follow_redirects = false;
    const std::atomic<bool>* stop = nullptr;  // aborts the exchange once it turns true
};

struct HttpReply {
    long status = 0;
    std::string body;
};

// Runs the exchange; any HTTP status is a reply. Fails when the request could
// not be sent or the answer not read, with libcurl's description.
Result<HttpReply> http_exchange(const HttpExchange& exchange);
