/*
 * Creates libcurl easy handles with shared options already set and ties each handle's lifetime to
 * a CurlRequest. The caller adds its own options through handle(), runs the transfer, and passes
 * the resulting code to error_text.
 */
#include "app/curl_request.h"

#include <mutex>

std::unique_ptr<CurlRequest> CurlRequest::create(const std::string& url, const CurlBasics& basics) {
    // Global initialisation must not run in two threads at once, hence the once flag.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* handle = curl_easy_init();
    if (handle == nullptr) return nullptr;
    std::unique_ptr<CurlRequest> request(new CurlRequest(handle));
    // libcurl keeps this pointer, so the buffer lives in the object beside the handle.
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, request->error_);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, basics.follow_redirects ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, basics.max_redirects);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, basics.connect_timeout_seconds);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    return request;
}

CurlRequest::~CurlRequest() {
    curl_easy_cleanup(handle_);
}

std::string CurlRequest::error_text(CURLcode code) const {
    // The buffer starts zeroed; an empty one means that libcurl wrote no details.
    return error_[0] != '\0' ? std::string(error_) : std::string(curl_easy_strerror(code));
}
