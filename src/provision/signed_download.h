// Downloads of files that will be unpacked or run: nothing is kept unless the
// minisign signature published beside it verifies.
#pragma once

#include <cstdint>
#include <string>

#include "app/result.h"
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

// A folder of its own in the system temporary folder, removed with its content.
class PrivateTempDir {
  public:
    PrivateTempDir();
    ~PrivateTempDir();
    PrivateTempDir(const PrivateTempDir&) = delete;
    PrivateTempDir& operator=(const PrivateTempDir&) = delete;
    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};
