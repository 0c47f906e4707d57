// Where the encoder tool lives and its short probe runs.
#pragma once

#include <string>

// The program directory + "/ffmpeg/ffmpeg"; existence is not checked.
std::string get_ffmpeg();
// The program directory + "/ffmpeg": working directory of progress runs.
std::string get_ffmpeg_dir();
// True when the NVIDIA H.264 encoder is usable.
bool get_gpu_support();
