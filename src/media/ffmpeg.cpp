#include "media/ffmpeg.h"

#include "app/program_dir.h"
#include "platform/process.h"

std::string get_ffmpeg_dir() { return get_current_path() + "/ffmpeg"; }

std::string get_ffmpeg() { return get_ffmpeg_dir() + "/ffmpeg"; }

bool get_gpu_support() {
    CapturedRun run = run_captured(get_ffmpeg(), {"-hide_banner", "-codecs"});
    return run.started && run.out.find("h264_nvenc") != std::string::npos;
}
