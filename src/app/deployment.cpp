/*
 * Supplies deployment values, each taken from an environment variable or else from a compiled-in
 * default. Text values go through setting and byte limits through byte_setting, which also checks
 * the number. Two base addresses have their trailing slash adjusted so that callers can append
 * paths directly. Values are read again on every call.
 */
#include "app/deployment.h"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <optional>

#include "app/text.h"

#ifndef VIDEOTOOLS_DEFAULT_DOWNLOAD_BASE
#error "deployment defaults are set in CMakeLists.txt"
#endif

namespace {

// A variable set to an empty string counts as unset, so it cannot be used to blank a default.
std::string setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

std::optional<uint64_t> parse_bytes(const std::string& text) {
    auto value = parse_unsigned(text);
    // A failed parse does not compare equal to 0 and is passed on as it is; a parsed 0 becomes "no
    // value" too.
    if (value == 0) return std::nullopt;
    return value;
}

// A byte count from the environment, or the compiled-in one when it is unset
// or not a positive whole number.
uint64_t byte_setting(const char* name, uint64_t fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return fallback;
    if (auto bytes = parse_bytes(value)) return *bytes;
    // The warning names the variable and the fallback but not the refused text, and repeats on
    // each call.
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
