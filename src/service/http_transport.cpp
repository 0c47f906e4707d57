/*
 * Performs one libcurl transfer: it sets limits and callbacks on a handle, runs it in the calling
 * thread and turns the outcome into a reply or a described failure. During the run libcurl calls
 * append_body for incoming bytes and check_stop for progress; they reach the local body and the
 * caller's flag through the data pointers. These, the header list and the request body are
 * borrowed by the handle, so they must outlive curl_easy_perform.
 */
#include "service/http_transport.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>

#include "app/curl_request.h"

namespace {

constexpr long kConnectTimeoutSeconds = 10;
constexpr long kMaxRedirects = 5;

// The reply body, which may not grow past its limit.
struct BoundedBody {
    std::string text;
    uint64_t limit;
    bool too_large = false;
};

size_t append_body(char* data, size_t size, size_t count, void* target) {
    auto& body = *static_cast<BoundedBody*>(target);
    size_t bytes = size * count;
    // With a limit of 10 and 8 bytes held, 2 more are kept and 3 more are refused.
    if (body.text.size() + bytes > body.limit) {
        body.too_large = true;
        return 0;  // ends the transfer before the bytes are kept
    }
    body.text.append(data, bytes);
    return bytes;
}

int check_stop(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* stop = static_cast<const std::atomic<bool>*>(flag);
    return stop != nullptr && stop->load() ? 1 : 0;  // non-zero aborts the transfer
}

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

}  // namespace

Result<HttpReply> http_exchange(const HttpExchange& exchange) {
    auto request = CurlRequest::create(
        exchange.url, {kConnectTimeoutSeconds, exchange.follow_redirects, kMaxRedirects});
    if (!request) return fail("the HTTP client could not be set up");

    HeaderList headers(nullptr, curl_slist_free_all);
    for (const auto& header : exchange.headers) {
        curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
        if (grown == nullptr) return fail("the HTTP client ran out of memory");
        // The append returns the head of the list, which is the one headers already owns unless it
        // was empty. Without the release, reset would free that list and keep a dangling pointer.
        headers.release();
        headers.reset(grown);
    }
    if (exchange.body) {
        // Large bodies would otherwise wait for a "100 Continue" first.
        curl_slist* grown = curl_slist_append(headers.get(), "Expect:");
        if (grown == nullptr) return fail("the HTTP client ran out of memory");
        headers.release();
        headers.reset(grown);
    }

    const HttpLimits& limits = exchange.limits;
    // libcurl reads a timeout of 0 as no limit at all, so spent time must fail here.
    if (limits.timeout.count() <= 0) return fail("no time was left for the exchange");
    BoundedBody body{{}, limits.max_reply_bytes};
    HttpReply reply;
    CURL* handle = request->handle();
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.timeout.count()));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, limits.low_speed_seconds);
    // Refuses a reply whose announced length is too large before its body comes.
    curl_easy_setopt(
        handle, CURLOPT_MAXFILESIZE_LARGE,
        static_cast<curl_off_t>(std::min<uint64_t>(limits.max_reply_bytes, INT64_MAX)));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, check_stop);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, exchange.stop);
    // libcurl calls the progress callback only with this set to 0; otherwise stop would have no
    // effect.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    if (exchange.body) {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, exchange.body->data());
        // An explicit size lets the body hold zero bytes; libcurl would otherwise take its length
        // with strlen.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(exchange.body->size()));
    }

    CURLcode code = curl_easy_perform(handle);
    // Tested before the general code, because a refusal by append_body reaches libcurl as a mere
    // write error and only too_large knows the reason.
    if (body.too_large || code == CURLE_FILESIZE_EXCEEDED)
        return fail("the reply is larger than " + std::to_string(limits.max_reply_bytes) +
                    " bytes");
    if (code != CURLE_OK) return fail(request->error_text(code));
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.body = std::move(body.text);
    return reply;
}
