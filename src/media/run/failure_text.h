// What the user reads about a job that failed: the reason in plain Chinese,
// and behind it the tool's own line. Neither names a work file nor the tool's
// own path.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/result.h"

struct FailureText {
    std::string reason;        // Chinese, says why
    std::string detail;        // the tool's own line, with the user's names
    bool cause_known = false;  // false: the reason only says that it failed
    FailureKind kind = FailureKind::failed;
};

// The failure as a value: the reason, its detail and the cause's kind.
inline Failure fail(const FailureText& text) {
    return fail_as(text.kind, text.reason, text.detail);
}

// The files of a job as the user knows them, and the work paths the tool
// wrote under instead (a temporary file, a folder of pieces), each with the
// user's path it stands for.
struct JobFiles {
    std::vector<std::string> inputs;
    std::string output;  // the name asked for
    std::vector<std::pair<std::string, std::string>> work_paths;
};

// The inputs (the values after "-i") and the output (the last argument) of
// an argument list of the tool.
JobFiles job_files_of(const std::vector<std::string>& args);

// A line as the user may read it: work paths put back as the user's (any
// other work name as "临时文件"), and "[mp4 @ 0x55…] text" as "mp4: text".
std::string user_facing_line(const std::string& line, const JobFiles& files);

// Whether a line is one of the settings and statistics libx264 reports when
// it opens and closes, as the tool prints it or as user_facing_line gives
// it: they say nothing about a failure and come after the line that does.
bool is_encoder_statistics(std::string_view line);

// Why the tool failed, from its last error lines (oldest first): a full
// disk, no permission to read an input or to write into the output's
// folder, a missing or unreadable file, a codec the target format cannot
// hold, a damaged input; otherwise a plain failure. The detail is the line
// that told the cause, or the last line that says anything.
FailureText explain_tool_failure(const std::vector<std::string>& lines, const JobFiles& files);

// A path the program itself could not make, read or write into (a work
// folder, a list file, an input that names nothing), told the way the tool
// tells its own failure on a path ("PATH: ERROR"), so both read alike.
FailureText explain_path_failure(const std::string& path, const std::string& error,
                                 const JobFiles& files);

// Why a finished result was refused by its check (the checker's own text).
FailureText explain_check_failure(const std::string& problem, const JobFiles& files);
