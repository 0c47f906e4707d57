// Settings that belong to whoever operates the maker's servers. Each has a
// default compiled in (chosen in CMake), which a line "NAME=VALUE" of the
// deployment file overrides (/etc/videotools/deployment.conf unless CMake or
// VIDEOTOOLS_DEPLOYMENT_FILE names another), and an environment variable of
// the same name overrides both, so tests and local runs point the program at
// 127.0.0.1. Secrets among them are never logged.
#pragma once

#include <cstdint>
#include <string>

// Download server base address, without a trailing slash
// (VIDEOTOOLS_DOWNLOAD_BASE).
std::string download_base();
// Service base address, always ending in "/live/" (VIDEOTOOLS_SERVICE_BASE).
std::string service_base();
// The maker's help page (VIDEOTOOLS_HELP_URL).
std::string help_url();
// Ten decimal digits shared with the service (VIDEOTOOLS_KEY_SEED). Secret.
std::string key_seed();
// Service key used while none was fetched (VIDEOTOOLS_FALLBACK_KEY). Secret.
std::string fallback_key();
// Ten ASCII characters prefixed to hashed device texts (VIDEOTOOLS_DEVICE_SALT).
// Secret.
std::string device_salt();
// The minisign public key's base64 line (VIDEOTOOLS_SIGNING_KEY).
std::string signing_key();
// Sample address for the web-source finder (VIDEOTOOLS_FINDER_SAMPLE).
std::string finder_sample();
// Largest file the download server may send for installation: the runtime
// archive and the updater (VIDEOTOOLS_DOWNLOAD_MAX_BYTES, in bytes).
uint64_t download_max_bytes();
// Largest total that the runtime archive's entries may unpack to
// (VIDEOTOOLS_UNPACK_MAX_BYTES, in bytes).
uint64_t unpack_max_bytes();
