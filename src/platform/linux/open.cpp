#include "platform/open.h"

#include <chrono>
#include <memory>
#include <system_error>

#include "app/thread_start.h"
#include "platform/process.h"

namespace {

// Long enough for an opener that cannot open the target to say so (a missing
// file, no application for it), short enough not to keep the caller waiting
// for one that went on to run the application.
constexpr auto kEarlyFailureWait = std::chrono::seconds(2);

}  // namespace

OpenResult open_with_default_app(const std::string& target) {
    SpawnOptions options;
    options.capture_stdout = false;
    options.capture_stderr = false;
    options.ends_with_starting_thread = false;
    OpenResult result;
    std::unique_ptr<ChildProcess> child =
        ChildProcess::start("xdg-open", {target}, options, result.error);
    if (!child) return result;
    result.started = true;
    if (child->ended_by(std::chrono::steady_clock::now() + kEarlyFailureWait)) {
        result.exit_status = child->wait();
        return result;
    }
    // Reaped once it ends, so that no zombie is left behind.
    std::shared_ptr<ChildProcess> opener = std::move(child);
    try {
        start_detached_thread([opener] { opener->wait(); });
    } catch (const std::system_error&) {
        result.exit_status = opener->wait();  // without a thread to spare, wait here
        return result;
    }
    result.still_running = true;
    return result;
}
