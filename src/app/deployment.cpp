#include "app/deployment.h"

#include <cstdlib>

#ifndef VIDEOTOOLS_DEFAULT_DOWNLOAD_BASE
#error "deployment defaults are set in CMakeLists.txt"
#endif

namespace {

std::string setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

}  // namespace

std::string download_base() {
    std::string base = setting("VIDEOTOOLS_DOWNLOAD_BASE", VIDEOTOOLS_DEFAULT_DOWNLOAD_BASE);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::string service_base() {
    std::string base = setting("VIDEOTOOLS_SERVICE_BASE", VIDEOTOOLS_DEFAULT_SERVICE_BASE);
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
