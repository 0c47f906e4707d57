// What the system learns about a media file by running the tool on it.
#pragma once

#include <string>

#include "app/result.h"
#include "media/probe_parsers.h"

// Duration, frame size and format of a file, from its information run.
Result<MediaInfo> get_video_info(const std::string& path);

// A JPEG still of the frame at one second as a data URI. The id names the
// temporary file; nothing is written for inputs shorter than one second.
Result<std::string> get_video_thumb(const std::string& path, const std::string& id);

// Both of the above from a single run of the tool: one run prints the input
// description and writes the still, saving a tool start per file.
struct InfoAndStill {
    std::string info_text;      // the tool's error output
    Result<std::string> still;  // data URI, or why there is none
};
Result<InfoAndStill> get_info_and_still(const std::string& program, const std::string& path,
                                        const std::string& id);
