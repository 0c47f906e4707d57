/*
 * Turns a path, and for post a body, into an exchange with the common headers and runs it through
 * the given call, which sets its limits. post hands a failure back to its caller, whereas get logs
 * it and answers with a fixed error body, so its callers only ever see text.
 */
#include "service/service_exchange.h"

#include <spdlog/spdlog.h>

#include <vector>

#include "app/deployment.h"
#include "service/device_identity.h"
#include "service/http_transport.h"

namespace {

// TAMRIN is the application code; DeviceNo is read afresh for every request.
std::vector<std::string> common_headers(bool with_content_type) {
    std::vector<std::string> headers;
    if (with_content_type) headers.push_back("Content-Type: application/json");
    headers.push_back("TAMRIN: 11");
    headers.push_back("DeviceNo: " + DeviceNo::New().get());
    headers.push_back("OemId: 0");
    return headers;
}

}  // namespace

std::string get_real_url(const std::string& path) {
    if (path.find("http://") != std::string::npos || path.find("https://") != std::string::npos)
        return path;
    // No slash is added or dropped at the join, so the base and the path have to supply it between
    // them.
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
    // Set for get only; post leaves the exchange's own default.
    exchange.follow_redirects = true;
    auto reply = call.exchange(std::move(exchange));
    if (!reply) {
        spdlog::warn("{} not fetched: {}", path, reply.error());
        return kMyResponse;
    }
    return std::move(reply->body);
}
