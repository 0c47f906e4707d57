/*
 * Words a job's progress and end for those who follow it. Events go out at once through
 * request.post, while the end is also attached to the reply of the command; for a finished job
 * only the reply is filled in here. File names pass through text_of_name first, and no function
 * here sets the reply's code.
 */
#include "commands/job_events.h"

#include <nlohmann/json.hpp>

#include "app/byte_text.h"
#include "app/json_text.h"

void post_error(const Request& request, const std::string& reason, const std::string& detail) {
    request.post(ApiBodyData{"error", reason, detail});
}

void reply_done(Request& request, const std::string& result) {
    request.reply.attach(ApiBodyData{kJobDone, text_of_name(result), ""});
}

void post_failure(Request& request, const Failure& failure) {
    post_error(request, failure.message, failure.detail);
    nlohmann::ordered_json behind{{"detail", failure.detail}, {"kind", kind_name(failure.kind)}};
    request.reply.attach(ApiBodyData{kJobFailed, failure.message, std::move(behind)});
}

void post_cancelled(Request& request, const std::string& task_id) {
    request.post(ApiBodyData{"FFmpegCancelled", task_id, kCancelledMessage});
    request.reply.attach(ApiBodyData{kJobCancelled, kCancelledMessage, ""});
    // Cancelling also fills in the reply's message, which post_failure leaves alone.
    request.reply.message = kCancelledMessage;
}

void post_pieces(const Request& request, const std::string& task_id,
                 const std::vector<MadePiece>& pieces) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& piece : pieces)
        list.push_back(
            nlohmann::ordered_json{{"path", text_of_name(piece.path)}, {"seconds", piece.seconds}});
    nlohmann::ordered_json made{{"id", task_id}, {"pieces", std::move(list)}};
    request.post(ApiBodyData{"FFmpegPieces", dump_compact(made), ""});
}

void post_result(const Request& request, const std::string& task_id, const std::string& path) {
    // Without this wish from the caller the event is skipped silently.
    if (!request.env.names_results) return;
    nlohmann::ordered_json named{{"id", task_id}, {"path", text_of_name(path)}};
    request.post(ApiBodyData{"FFmpegResult", dump_compact(named), ""});
}

// The callback keeps a reference to the request, not a copy, so it must not be called after the
// request is gone.
ProgressCallback progress_to_page(const Request& request) {
    return [&request](const std::string& text) {
        request.post(ApiBodyData{"FFmpegProgress", text, "正在处理程序"});
    };
}
