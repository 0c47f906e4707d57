// The encoder tool: where it lives, its short probe runs and the progress runner.
#pragma once

#include <string>
#include <vector>

#include "app/result.h"
#include "media/progress_text.h"

// The program directory + "/ffmpeg/ffmpeg"; existence is not checked.
std::string get_ffmpeg();
// The program directory + "/ffmpeg": working directory of progress runs.
std::string get_ffmpeg_dir();

// True when the NVIDIA H.264 encoder is listed and really opens.
bool get_gpu_support();
// The tool's description of a media file (its error output for "-i path").
Result<std::string> get_ffprobe(const std::string& path);

// Runs one job to its end on the calling thread, reporting progress texts to
// the callback. The last argument is the output path; when a file of that name
// already exists, the first free name "name (N).ext" is written instead.
Status run_ffmpeg(const std::string& task_id, std::vector<std::string> args,
                  ProgressCallback callback);

// The same operations against a tool at any place; the ones above use the
// installed tool. Tests use these to stand in a scripted tool.
struct ToolLocation {
    std::string program;
    std::string directory;  // working directory of progress runs
};
ToolLocation installed_tool();
bool gpu_support_of(const std::string& program);
Result<std::string> ffprobe_with(const std::string& program, const std::string& path);
Status run_ffmpeg_with(const ToolLocation& tool, const std::string& task_id,
                       std::vector<std::string> args, ProgressCallback callback);
