// What a media job tells the page as it runs and ends.
#pragma once

#include <string>
#include <vector>

#include "call/request.h"
#include "media/run/ffmpeg.h"

// Why something failed: the reason is the notice, the tool's own line (when
// there is one) its detail.
void post_error(const Request& request, const std::string& reason, const std::string& detail = "");

// How a job ended, told twice: by its events as it happens, and by the
// reply of its command, whose payload says it as a kind (the reply's code
// stays what each command's callers know), so that the one who started the
// job learns its own job's end and no other's:
// {"obj": "done" | "failed" | "cancelled", "args": the result's name or the
// reason, "data": for a failure {"detail": the tool's line behind it, or "",
// "kind": what kind of failure it is (app/result.h kind_name)}}.
inline constexpr const char* kJobDone = "done";
inline constexpr const char* kJobFailed = "failed";
inline constexpr const char* kJobCancelled = "cancelled";

// The job made `result` (its name, or a split's pattern).
void reply_done(Request& request, const std::string& result);

// The job failed: the "error" event and the reply.
void post_failure(Request& request, const Failure& failure);

// The job under the task id was cancelled: the "FFmpegCancelled" event and the reply.
void post_cancelled(Request& request, const std::string& task_id);

// The pieces a job made, before its success text:
// {"id":…,"pieces":[{"path":…,"seconds":…},…]}.
void post_pieces(const Request& request, const std::string& task_id,
                 const std::vector<MadePiece>& pieces);

// The result's final name, exactly, before its success text (whose form of
// the name drops quotes): {"id":…,"path":…}, when the caller asks for it
// (GatewayEnv::names_results). Paths in events are in the
// program's form of names (app/byte_text.h).
void post_result(const Request& request, const std::string& task_id, const std::string& path);

// Delivers the runner's texts to the page as "FFmpegProgress" messages.
ProgressCallback progress_to_page(const Request& request);
