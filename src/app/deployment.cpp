#include "app/deployment.h"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include "app/text.h"

#ifndef VIDEOTOOLS_DEFAULT_DOWNLOAD_BASE
#error "deployment defaults are set in CMakeLists.txt"
#endif

namespace {

// The administrator's file of settings (VIDEOTOOLS_DEPLOYMENT_FILE).
std::string deployment_file() {
    const char* path = std::getenv("VIDEOTOOLS_DEPLOYMENT_FILE");
    return path && *path ? path : VIDEOTOOLS_DEFAULT_DEPLOYMENT_FILE;
}

// The value the deployment file gives name ("NAME=VALUE" lines, blanks around
// either ignored, "#" lines skipped; the last line for a name counts), if any.
// Read on each call: settings are asked for rarely, and the file is small.
std::optional<std::string> file_value(std::string_view name) {
    std::ifstream file(deployment_file(), std::ios::binary);
    if (!file) return std::nullopt;
    constexpr size_t most = 64 * 1024;
    std::string text(most, '\0');
    file.read(text.data(), most);
    text.resize(static_cast<size_t>(file.gcount()));
    std::optional<std::string> found;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line = trim_blanks(std::string_view(text).substr(start, end - start));
        start = end + 1;
        size_t equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == std::string_view::npos) continue;
        if (trim_blanks(line.substr(0, equals)) != name) continue;
        found = std::string(trim_blanks(line.substr(equals + 1)));
    }
    return found;
}

// The environment's value, else the deployment file's, else none; an empty
// value counts as none.
std::optional<std::string> configured(const char* name) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
    auto from_file = file_value(name);
    if (from_file && !from_file->empty()) return from_file;
    return std::nullopt;
}

std::string setting(const char* name, const char* fallback) {
    return configured(name).value_or(fallback);
}

std::optional<uint64_t> parse_bytes(const std::string& text) {
    auto value = parse_unsigned(text);
    // A failed parse does not compare equal to 0 and is passed on as it is; a parsed 0 becomes "no
    // value" too.
    if (value == 0) return std::nullopt;
    return value;
}

// A byte count from the environment or the deployment file, or the
// compiled-in one when it is unset or not a positive whole number.
uint64_t byte_setting(const char* name, uint64_t fallback) {
    auto value = configured(name);
    if (!value) return fallback;
    if (auto bytes = parse_bytes(*value)) return *bytes;
    spdlog::warn("{} is not a positive number of bytes; {} is used", name, fallback);
    return fallback;
}

}  // namespace

// Every trailing slash goes, so "host/files//" becomes "host/files".
std::string download_base() {
    std::string base = setting("VIDEOTOOLS_DOWNLOAD_BASE", VIDEOTOOLS_DEFAULT_DOWNLOAD_BASE);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::string service_base() {
    std::string base = setting("VIDEOTOOLS_SERVICE_BASE", VIDEOTOOLS_DEFAULT_SERVICE_BASE);
    // At most one slash is added: "host/live" becomes "host/live/", and "host/live/" stays.
    if (base.empty() || base.back() != '/') base += '/';
    return base;
}

std::string help_url() {
    return setting("VIDEOTOOLS_HELP_URL", VIDEOTOOLS_DEFAULT_HELP_URL);
}

std::string key_seed() {
    return setting("VIDEOTOOLS_KEY_SEED", VIDEOTOOLS_DEFAULT_KEY_SEED);
}

std::string fallback_key() {
    return setting("VIDEOTOOLS_FALLBACK_KEY", VIDEOTOOLS_DEFAULT_FALLBACK_KEY);
}

std::string device_salt() {
    return setting("VIDEOTOOLS_DEVICE_SALT", VIDEOTOOLS_DEFAULT_DEVICE_SALT);
}

std::string signing_key() {
    return setting("VIDEOTOOLS_SIGNING_KEY", VIDEOTOOLS_DEFAULT_SIGNING_KEY);
}

std::string finder_sample() {
    return setting("VIDEOTOOLS_FINDER_SAMPLE", VIDEOTOOLS_DEFAULT_FINDER_SAMPLE);
}

uint64_t download_max_bytes() {
    return byte_setting("VIDEOTOOLS_DOWNLOAD_MAX_BYTES", VIDEOTOOLS_DEFAULT_DOWNLOAD_MAX_BYTES);
}

uint64_t unpack_max_bytes() {
    return byte_setting("VIDEOTOOLS_UNPACK_MAX_BYTES", VIDEOTOOLS_DEFAULT_UNPACK_MAX_BYTES);
}
