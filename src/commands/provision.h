// Handlers of the runtime installation and the updater.
#pragma once

#include "call/request.h"

// "exec" "Loaded": installs the encoder runtime when it is missing; replies
// 200 with the plain text "PageLoad".
void cmd_exec_loaded(Request& request);
// "upgrade-soft": hands the upgrade to the updater and waits for it; the
// default envelope when it finished, code 500 with the reason otherwise.
void cmd_upgrade_soft(Request& request);
// "check-update": asks the updater at once and waits for its answer: 200
// with obj kNewerVersion or kLatestVersion, or 500 with the reason when it
// could not be asked.
inline constexpr const char* kNewerVersion = "newer";
inline constexpr const char* kLatestVersion = "latest";
void cmd_check_update(Request& request);
// Starts the background version check; a newer version raises "top_message".
void start_version_check(GatewayEnv& env);
