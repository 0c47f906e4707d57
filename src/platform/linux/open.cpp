/*
 * Runs xdg-open on the target, waits for it and passes on how it ended.
 */
#include "platform/open.h"

#include "platform/process.h"

OpenResult open_with_default_app(const std::string& target) {
    CapturedRun run = run_captured("xdg-open", {target});
    return OpenResult{run.started, run.exit_status, run.error};
}
