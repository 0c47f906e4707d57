// One HTTP(S) GET streamed into a file, with a progress callback per chunk.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/deployment.h"
#include "app/result.h"

// Called after every chunk written: bytes received so far and the length the
// server announced (0 when it announced none).
using DownloadProgress = std::function<void(uint64_t received, uint64_t total)>;

// How long and how much a server may send. A download ends with an error when
// any of these is passed.
struct DownloadLimits {
    long connect_timeout_seconds = 20;
    // No byte at all for this long: the server has stalled.
    long stall_timeout_seconds = 60;
    // Fewer than low_speed_bytes per second on average over low_speed_seconds:
    // the server trickles.
    long low_speed_bytes = 1024;
    long low_speed_seconds = 60;
    // The whole transfer, however fast it goes.
    long overall_timeout_seconds = 3600;
    // The most the body may hold; a larger announced length is refused before
    // anything is written.
    uint64_t max_bytes = download_max_bytes();
    long max_redirects = 5;
};

// Fetches url into path (created or truncated). A status outside 200..299 is
// the error "Error downloading" and creates no file. Only http and https are
// followed, also on redirects; TLS certificates are verified. A body longer
// than its announced Content-Length, or than limits.max_bytes, is refused.
// After a failure during the body, the partial file remains for the caller to
// deal with.
Status download_with_callbacks(const std::string& url, const std::string& path,
                               const DownloadProgress& progress, const DownloadLimits& limits = {});

// Turns byte counts into whole percentages and reports each new value once:
// a large archive arrives in thousands of chunks but needs at most a hundred
// updates. Nothing is reported while the total is unknown.
class PercentSteps {
  public:
    explicit PercentSteps(std::function<void(uint64_t percent)> report)
        : report_(std::move(report)) {}
    void operator()(uint64_t received, uint64_t total);

  private:
    std::function<void(uint64_t)> report_;
    bool reported_ = false;
    uint64_t last_ = 0;
};
