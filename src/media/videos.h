// Joining several videos into one MP4 file by stream copy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/result.h"
#include "media/progress_text.h"
#include "media/tool.h"
#include "platform/work_files.h"

struct MergedVideoData {
    std::string id;  // the input's record id; carried along only
    std::string filepath;
    uint32_t duration = 0;  // whole seconds, learnt by the check
};

// Why a merge request did not pass its check.
struct MergeCheckError {
    enum class Kind { unreadable_input, conversion_failed, cancelled } kind;
    std::string message;  // for the log
    std::string notice;   // for the page, in Chinese
};

struct MergedVideo {
    std::vector<MergedVideoData> file;  // the inputs in merge order
    std::string dir;                    // where the merged file goes

    // Decodes the page's request {"file":[{"id","filepath"}...],"dir"}.
    static Result<MergedVideo> from_json(const std::string& text);

    // Reads every input's description; when the inputs do not share one file
    // extension, rewrites each non-TS input into an MPEG-TS file of the same
    // stem in the work folder and returns the request naming those instead.
    // Input paths come back written in full.
    std::variant<MergedVideo, MergeCheckError> check(const Tool& tool,
                                                     const std::string& work_folder,
                                                     CancelScope* scope = nullptr) const;

    // Writes the list file into the work folder and runs the concatenation;
    // ends when the run has ended. The failure message is a short Chinese text
    // for the page, or the runner's cancellation message.
    Status merge_video(const Tool& tool, const std::string& work_folder, ProgressCallback callback,
                       CancelScope* scope = nullptr) const;
};

// The concat list line of one input: file '...' with quotes written as '\''.
std::string concat_list_line(const std::string& path);

// The merged file's path: DIR/STEM_合并_YYYYMMDD.mp4 written in full; an empty
// or relative dir is taken from the working directory. (The run moves the
// result to the first free name when that file exists.)
std::string merged_output_path(const std::string& first_input, const std::string& dir);

// A private work folder for the merge's list file and intermediates, beside
// the merged file (on its file system); removed with everything in it when
// the holder ends.
Result<std::unique_ptr<WorkFolder>> merge_work_folder(const MergedVideo& request);
