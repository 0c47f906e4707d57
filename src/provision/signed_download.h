// Downloads of files that will be unpacked or run: nothing is kept unless the
// minisign signature published beside it verifies.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/result.h"
#include "platform/work_files.h"
#include "provision/download.h"

// The largest signature file fetched.
inline constexpr uint64_t kMaxSignatureBytes = 4096;

// Fetches the signature at url + ".minisig" (at most kMaxSignatureBytes), then
// url itself into path within limits, and verifies the file against
// public_key. An empty key refuses at once, before anything is fetched. On
// every failure the file at path is removed.
Status download_verified(const std::string& url, const std::string& path,
                         const std::string& public_key, const DownloadProgress& progress,
                         const DownloadLimits& limits);

// A private work folder in the system temporary folder for a download,
// removed with its content; a killed program's is removed at the next start.
Result<std::unique_ptr<WorkFolder>> download_folder();
