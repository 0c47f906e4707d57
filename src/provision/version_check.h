// Asking the separate updater program whether a newer version exists, and
// handing the upgrade to it.
#pragma once

#include <functional>
#include <string>

#include "app/result.h"
#include "provision/download.h"

struct UpdaterSettings {
    std::string program_dir;
    std::string updater_url;
    std::string signing_key;
    std::string version;  // passed to the updater as written, e.g. "v1.06"
    DownloadLimits limits;
};

// The installed program's settings: its own folder, the deployment settings and VERSION.
UpdaterSettings updater_settings();

// The updater's address under a download base address.
std::string updater_url(const std::string& download_base);

// True when the updater's answer says a newer version exists: "1" once
// white space is removed at both ends.
bool says_newer_version(const std::string& output);

// Fetches the updater when it is missing (kept only when its signature
// verifies), runs it with "--check" "--version" VERSION and says whether it
// answered yes. A failure is logged and says, for the user, what went wrong.
Result<bool> ask_updater(const UpdaterSettings& settings);

// As ask_updater, calling on_newer_version when the answer is yes; failures
// are logged only.
void check_version(const UpdaterSettings& settings, const std::function<void()>& on_newer_version);

// Runs the updater with "--version" VERSION and waits for it; fails with a
// reason for the user when it cannot start or does not finish well.
Status upgrade_soft(const UpdaterSettings& settings);
