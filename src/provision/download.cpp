#include "provision/download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>

#include "app/text.h"

namespace {

void initialise_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A Content-Length value: printable ASCII that parses as an unsigned decimal.
std::optional<uint64_t> parse_length(const std::string& text) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

struct Transfer {
    Transfer(CURL* handle, std::string target, const DownloadProgress& report)
        : curl(handle), path(std::move(target)), progress(report) {}

    CURL* curl;
    std::string path;
    const DownloadProgress& progress;
    std::optional<std::string> content_length;  // of the latest response's headers
    int fd = -1;
    bool body_started = false;
    uint64_t total = 0;
    uint64_t received = 0;
    std::optional<std::string> failure;  // why a callback stopped the transfer

    ~Transfer() {
        if (fd >= 0) ::close(fd);
    }

    // At the first body byte (or at the end of an empty body): the status is
    // known, so the file may be created.
    bool start_body() {
        if (body_started) return true;
        body_started = true;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299) {
            failure = "Error downloading";
            return false;
        }
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            failure = std::string("无法创建文件 ") + path + ": " + std::strerror(errno);
            return false;
        }
        if (content_length) {
            auto length = parse_length(*content_length);
            if (!length) {
                failure = "Content-Length 无效: " + *content_length;
                return false;
            }
            total = *length;
        }
        return true;
    }

    bool write(const char* data, size_t size) {
        if (!start_body()) return false;
        while (size > 0) {
            ssize_t written = ::write(fd, data, size);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                failure = std::string("写入文件失败: ") + std::strerror(errno);
                return false;
            }
            data += written;
            size -= static_cast<size_t>(written);
        }
        return true;
    }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string line(data, size * count);
    // Each response of a redirect chain starts with its status line.
    if (line.rfind("HTTP/", 0) == 0) transfer.content_length.reset();
    size_t colon = line.find(':');
    if (colon != std::string::npos && strncasecmp(line.c_str(), "content-length", colon) == 0 &&
        colon == std::strlen("content-length"))
        transfer.content_length = trim_blanks(line.substr(colon + 1));
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    size_t bytes = size * count;
    if (!transfer.write(data, bytes)) return 0;  // ends the transfer with a write error
    transfer.received += bytes;
    if (transfer.progress) transfer.progress(transfer.received, transfer.total);
    return bytes;
}

}  // namespace

Status download_with_callbacks(const std::string& url, const std::string& path,
                               const DownloadProgress& progress, const DownloadLimits& limits) {
    initialise_curl_once();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return fail("无法初始化网络连接");
    Transfer transfer(curl.get(), path, progress);
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, limits.max_redirects);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, limits.connect_timeout_seconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, limits.stall_timeout_seconds);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);

    CURLcode code = curl_easy_perform(handle);
    if (transfer.failure) return fail(*transfer.failure);
    if (code != CURLE_OK) {
        std::string text = *error_text ? error_text : curl_easy_strerror(code);
        if (!transfer.body_started) std::cerr << "Failed to send request: " << text << std::endl;
        return fail(text);
    }
    if (!transfer.start_body()) return fail(*transfer.failure);  // empty body
    if (::close(transfer.fd) != 0) {
        transfer.fd = -1;
        return fail(std::string("写入文件失败: ") + std::strerror(errno));
    }
    transfer.fd = -1;
    return done();
}

void PercentSteps::operator()(uint64_t received, uint64_t total) {
    if (total == 0) return;
    // Written so that received * 100 cannot overflow for any length.
    uint64_t percent = received / total * 100 + received % total * 100 / total;
    if (reported_ && percent == last_) return;
    reported_ = true;
    last_ = percent;
    report_(percent);
}
