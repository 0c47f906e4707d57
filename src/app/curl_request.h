// A libcurl handle set up the one way this program speaks HTTP: only http and
// https (redirects included), certificates and host names checked, a connect
// time-out, no signals (the transfers run on worker threads) and an error text.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

struct CurlBasics {
    long connect_timeout_seconds = 10;
    bool follow_redirects = false;
    long max_redirects = 5;
};

class CurlRequest {
  public:
    // nullptr when libcurl cannot make a handle. Initialises libcurl once per process.
    static std::unique_ptr<CurlRequest> create(const std::string& url, const CurlBasics& basics);
    ~CurlRequest();
    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;

    CURL* handle() const { return handle_; }
    // What went wrong in a transfer that ended with code: libcurl's own
    // detailed text when it wrote one, else the code's text.
    std::string error_text(CURLcode code) const;

  private:
    explicit CurlRequest(CURL* handle) : handle_(handle) {}
    CURL* handle_;
    char error_[CURL_ERROR_SIZE] = {};
};
