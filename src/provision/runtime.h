// Installing the encoder runtime when the tool is missing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "provision/download.h"
#include "provision/unpack.h"

struct RuntimeSettings {
    std::string tool_dir;  // where the tool is installed
    std::string archive_url;
    std::string signing_key;
    // Pause between unpacking and the permission step.
    std::chrono::milliseconds settle_pause{5000};
    DownloadLimits limits;
    UnpackLimits unpack_limits;
};

// The installed program's settings: the tool's folder and the deployment settings.
RuntimeSettings runtime_settings(const std::string& tool_dir);

// The archive's address under a download base address.
std::string runtime_archive_url(const std::string& download_base);

// What the user is told while the runtime is installed. stage (may be
// empty) names the steps after the download: "installing" once the archive
// is in and checked, then "installed" when the tools are in place, or
// "failed" when the installation gave up (error has said why).
struct RuntimeNotices {
    std::function<void(const std::string& text)> warning;
    std::function<void(uint64_t percent)> progress;
    std::function<void(const std::string& text)> error;
    std::function<void(const char* stage)> stage;
};

// The file in the tool folder that marks an installation under way: written
// before unpacking, removed once the tools are in place and executable.
inline constexpr const char* kInstallMarker = ".install-incomplete";

// Installs the runtime into tool_dir when its "ffmpeg" is
// missing, when a tool there is not executable, or when an earlier
// installation was cut short (its marker is still there): download, signature
// check, unpacking, pause, permissions. Runs one at a time in the process: a
// call during a run waits for it and then finds the tool installed.
void provision_runtime(const RuntimeSettings& settings, const RuntimeNotices& notices);
