// What the system learns about a media file by running the tool on it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/result.h"
#include "media/probe/probe_parsers.h"
#include "media/tool/tool.h"

// Duration, frame size and format of a file, from its information run.
Result<MediaInfo> get_video_info(const Tool& tool, const std::string& path,
                                 CancelScope* scope = nullptr);

// A JPEG still of the frame at one second as a data URI. The id names the
// temporary file; nothing is written for inputs shorter than one second.
Result<std::string> get_video_thumb(const Tool& tool, const std::string& path,
                                    const std::string& id);

// Both of the above from a single run of the tool: one run prints the input
// description and writes the still, saving a tool start per file. This still
// (a record's) is the last key frame at or before one second, so that no
// picture between key frames is decoded, or where the file has none up to
// then, the first picture from one second on (a second run); made at most 640
// pixels wide and high. An input shorter than a second has its first key
// frame as still. A still that is black (a video fading in) gives way to the
// first bright picture of the first ten seconds, where there is one.
struct InfoAndStill {
    std::string info_text;      // the tool's error output
    Result<std::string> still;  // data URI, or why there is none
};
Result<InfoAndStill> get_info_and_still(const Tool& tool, const std::string& path,
                                        const std::string& id);

// The same for several files in one run of the tool, one input and one still
// output each, so the tool starts once for all of them. An entry is empty where
// the run cannot vouch for the answer a run of its own would give: the file has
// no still (the run may have stopped early) or a black one, it does
// not list exactly one video stream (a lone run might pick another), or it was
// sought to its still through a key-frame index it turned out not to have.
// Ask for those one by one.
std::vector<std::optional<InfoAndStill>> get_infos_and_stills(
    const Tool& tool, const std::vector<std::string>& paths);
