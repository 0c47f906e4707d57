#include "provision/download.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>

#include "app/curl_request.h"
#include "app/diagnostics.h"
#include "app/text.h"
#include "platform/descriptor.h"

namespace {

// A Content-Length value: printable ASCII that parses as an unsigned decimal.
std::optional<uint64_t> parse_length(const std::string& text) {
    return parse_unsigned(text);
}

using Clock = std::chrono::steady_clock;

struct Transfer {
    Transfer(CURL* handle, std::string target, const DownloadProgress& report,
             const DownloadLimits& bounds)
        : curl(handle), path(std::move(target)), progress(report), limits(bounds) {}

    CURL* curl;
    std::string path;
    const DownloadProgress& progress;
    const DownloadLimits& limits;
    std::optional<std::string> content_length;  // of the latest response's headers
    Descriptor file;                            // the target, from the first body byte on
    bool body_started = false;
    uint64_t total = 0;
    bool length_known = false;
    uint64_t received = 0;
    std::optional<std::string> failure;  // why a callback stopped the transfer

    // For the time limits: when the transfer began, when the last byte came,
    // and the start and byte count of the current low-speed window.
    Clock::time_point started = Clock::now();
    Clock::time_point last_byte = started;
    Clock::time_point window_start = started;
    uint64_t window_received = 0;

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
        file = open_for_writing(path);
        if (!file.valid()) {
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
            length_known = true;
        }
        return true;
    }

    // At the end of a response's headers: a successful response that
    // announces more than the limit is refused before its body is waited for.
    bool announced_length_allowed() {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299 || !content_length) return true;
        auto length = parse_length(*content_length);
        if (!length || *length <= limits.max_bytes) return true;
        failure = "文件过大：服务器声明 " + std::to_string(*length) + " 字节，上限为 " +
                  std::to_string(limits.max_bytes) + " 字节";
        return false;
    }

    // Refuses a chunk that would take the body past its announced length or
    // past the limit, before any of it is written.
    bool accept(size_t size) {
        uint64_t after = received + size;
        if (length_known && after > total) {
            failure = "收到的数据超过服务器声明的长度 " + std::to_string(total) + " 字节";
            return false;
        }
        if (after > limits.max_bytes) {
            failure = "文件过大：超过上限 " + std::to_string(limits.max_bytes) + " 字节";
            return false;
        }
        return true;
    }

    // Called by libcurl many times a second while data flows and about once a
    // second while it does not.
    bool within_time_limits() {
        auto now = Clock::now();
        auto seconds = [](Clock::duration span) {
            return std::chrono::duration_cast<std::chrono::seconds>(span).count();
        };
        if (seconds(now - started) >= limits.overall_timeout_seconds) {
            failure = "下载超时：超过 " + std::to_string(limits.overall_timeout_seconds) + " 秒";
            return false;
        }
        if (seconds(now - last_byte) >= limits.stall_timeout_seconds) {
            failure = "下载停滞：服务器 " + std::to_string(limits.stall_timeout_seconds) +
                      " 秒没有发送数据";
            return false;
        }
        if (seconds(now - window_start) >= limits.low_speed_seconds) {
            uint64_t wanted = static_cast<uint64_t>(limits.low_speed_bytes) *
                              static_cast<uint64_t>(limits.low_speed_seconds);
            if (received - window_received < wanted) {
                failure = "下载速度过慢：" + std::to_string(limits.low_speed_seconds) +
                          " 秒内平均每秒不足 " + std::to_string(limits.low_speed_bytes) + " 字节";
                return false;
            }
            window_start = now;
            window_received = received;
        }
        return true;
    }

    bool write(const char* data, size_t size) {
        if (!start_body()) return false;
        if (file.write_all(std::string_view(data, size))) return true;
        failure = std::string("写入文件失败: ") + std::strerror(errno);
        return false;
    }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string line(data, size * count);
    // Each response of a redirect chain starts with its status line.
    if (line.rfind("HTTP/", 0) == 0) transfer.content_length.reset();
    if (line == "\r\n" || line == "\n")
        return transfer.announced_length_allowed() ? size * count : 0;
    size_t colon = line.find(':');
    if (colon != std::string::npos && strncasecmp(line.c_str(), "content-length", colon) == 0 &&
        colon == std::strlen("content-length"))
        transfer.content_length = std::string(trim_blanks(line.substr(colon + 1)));
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    size_t bytes = size * count;
    if (!transfer.start_body() || !transfer.accept(bytes)) return 0;
    if (!transfer.write(data, bytes)) return 0;  // ends the transfer with a write error
    transfer.received += bytes;
    if (bytes > 0) transfer.last_byte = Clock::now();
    if (transfer.progress) transfer.progress(transfer.received, transfer.total);
    return bytes;
}

int on_tick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    return transfer.within_time_limits() ? 0 : 1;  // non-zero aborts the transfer
}

}  // namespace

Status download_with_callbacks(const std::string& url, const std::string& path,
                               const DownloadProgress& progress, const DownloadLimits& limits) {
    auto request = CurlRequest::create(
        url, {limits.connect_timeout_seconds, /*follow_redirects=*/true, limits.max_redirects});
    if (!request) return fail("无法初始化网络连接");
    CURL* handle = request->handle();
    Transfer transfer(handle, path, progress, limits);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_tick);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);

    CURLcode code = curl_easy_perform(handle);
    if (transfer.failure) return fail(*transfer.failure);
    if (code != CURLE_OK) {
        std::string text = request->error_text(code);
        if (!transfer.body_started) print_err("Failed to send request: " + text);
        return fail(text);
    }
    if (!transfer.start_body()) return fail(*transfer.failure);  // empty body
    if (!transfer.file.close()) return fail(std::string("写入文件失败: ") + std::strerror(errno));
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
