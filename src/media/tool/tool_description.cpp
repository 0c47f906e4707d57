/*
 * Runs ffmpeg with an input and no output, and returns what it prints about the file.
 */
#include "media/tool/tool_description.h"

#include <spdlog/spdlog.h>

#include "app/text.h"
#include "platform/process.h"

Result<std::string> get_ffprobe(const Tool& tool, const std::string& path, CancelScope* scope) {
    if (is_special_file(path)) {
        spdlog::info("not a regular file, not probed: {}", path);
        return fail("Not a regular file: " + path);
    }
    SpawnOptions options;
    options.scope = scope;
    CapturedRun run =
        run_short(tool, {"-hide_banner", "-i", path_argument(path)}, options, kProbeTimeLimit);
    if (!run.started) return fail("Failed to execute ffmpeg command: " + run.error);
    if (run.timed_out) return fail("ffmpeg took too long to describe " + path);
    if (run.cancelled) return fail_cancelled();
    // The exit status is deliberately not looked at: without an output file ffmpeg ends with an
    // error even after describing the input well.
    return to_utf8_lossy(run.err);
}
