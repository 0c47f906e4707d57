// Joining several videos into one MP4 file by stream copy.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "app/result.h"
#include "media/progress_text.h"

struct MergedVideoData {
    std::string id;  // the input's record id; carried along only
    std::string filepath;
};

// Why a merge request did not pass its check.
struct MergeCheckError {
    enum class Kind { unreadable_input, conversion_failed } kind;
    std::string message;  // for the log
    std::string notice;   // for the page, in Chinese
};

struct MergedVideo {
    std::vector<MergedVideoData> file;  // the inputs in merge order
    std::string dir;                    // where the merged file goes

    // Decodes the page's request {"file":[{"id","filepath"}...],"dir"}.
    static Result<MergedVideo> from_json(const std::string& text);

    // Reads every input's description; when the inputs do not share one file
    // extension, rewrites each non-TS input into an MPEG-TS file beside it and
    // returns the request naming those instead.
    std::variant<MergedVideo, MergeCheckError> check() const;

    // Writes the list file and runs the concatenation; ends when the run has
    // ended. The failure message is a short Chinese text for the page.
    Status merge_video(ProgressCallback callback) const;
};

// The concat list line of one input: file '...' with quotes written as '\''.
std::string concat_list_line(const std::string& path);

// The merged file's path: DIR/STEM_合并_YYYYMMDD.mp4, moved to the first free
// name when that file exists. An empty dir means the working directory.
std::string merged_output_path(const std::string& first_input, const std::string& dir);
