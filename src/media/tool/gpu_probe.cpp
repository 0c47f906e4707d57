#include "media/tool/gpu_probe.h"

#include "app/text.h"
#include "platform/process.h"

bool get_gpu_support(const Tool& tool) {
    return gpu_support_of(tool.program);
}

bool gpu_support_of(const std::string& program) {
    CapturedRun listing = run_captured(program, {"-hide_banner", "-codecs"}, {}, kProbeTimeLimit);
    if (!listing.started || to_utf8_lossy(listing.out).find("h264_nvenc") == std::string::npos)
        return false;
    // The list names every encoder compiled in, with or without a device to run
    // it; only opening the encoder on one frame tells.
    CapturedRun encode = run_captured(
        program,
        {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=black:s=256x256:r=25",
         "-frames:v", "1", "-c:v", "h264_nvenc", "-f", "null", "-"},
        {}, kProbeTimeLimit);
    return encode.started && !encode.timed_out && encode.exit_status == 0;
}
