#include "commands/media_jobs.h"

#include <spdlog/spdlog.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <variant>

#include "app/byte_text.h"
#include "app/diagnostics.h"
#include "commands/job_events.h"
#include "media/failure_text.h"
#include "media/ffmpeg.h"
#include "media/path_parts.h"
#include "media/videos.h"

namespace {

Result<std::vector<std::string>> parse_arguments(const std::string& text) {
    try {
        return nlohmann::json::parse(text).get<std::vector<std::string>>();
    } catch (const nlohmann::json::exception& error) {
        return fail("处理参数无法读取", std::string("Invalid argument list: ") + error.what());
    }
}

}  // namespace

void cmd_getvideoinfo(Request& request) {
    auto text = get_ffprobe(request.tool(), name_of_text(request.args));
    if (!text) post_error(request, "无法读取视频信息", text.error());
    request.reply.set_result(text ? *text : "");
}

void cmd_run_ffmpeg(Request& request) {
    auto args = parse_arguments(request.extadata);
    // Names come in the program's form (app/byte_text.h): the tool gets their bytes.
    if (args)
        for (auto& arg : *args) arg = name_of_text(arg);
    RunningJobs::Entry job(request.env.jobs, request.args);
    RunOptions options;
    options.result_named = [&request](const std::string& path) {
        post_result(request, request.args, path);
    };
    options.scope = &job.scope();
    options.pieces_made = [&request](const std::vector<MadePiece>& pieces) {
        post_pieces(request, request.args, pieces);
    };
    Status run =
        args ? run_ffmpeg(request.tool(), request.args, *args, progress_to_page(request), options)
             : Status(fail(args.error(), args.detail()));
    std::string shown = args ? quoted_list(*args) : quoted_form(request.extadata);
    if (was_cancelled(run)) {
        print_out("运行取消:" + shown);
        post_cancelled(request, request.args);
    } else if (run) {
        print_out("运行成功：" + shown);
    } else {
        print_out("运行失败:" + quoted_form(run.error()) + " " + quoted_form(run.detail()) + " :" +
                  shown);
        post_error(request, run.error(), run.detail());
    }
}

void cmd_merge_video(Request& request) {
    auto merge = MergedVideo::from_json(request.args);
    if (!merge) {
        spdlog::info("Error occurred while checking: {}", merge.error());
        post_error(request, "合并失败，无法解析合并请求");
        request.reply.code = 400;
        return;
    }
    const std::string task_id = "MergeVideo";
    RunningJobs::Entry job(request.env.jobs, task_id);
    const Tool tool = request.tool();
    if (merge->file.empty()) {
        post_error(request, "合并失败，没有要合并的视频");
        request.reply.code = 400;
        return;
    }
    auto work = merge_work_folder(*merge);
    if (!work) {
        spdlog::info("Error occurred while checking: {}", work.error());
        // Told the way the tool tells a folder it cannot write into.
        JobFiles files;
        files.output = merge->output_path();
        FailureText text =
            explain_tool_failure({parent_of(files.output) + ": " + work.error()}, files);
        post_error(request, "合并失败，" + text.reason, text.detail);
        request.reply.code = 400;
        return;
    }
    const std::string& work_folder = (*work)->path();
    auto checked = merge->check(tool, work_folder, progress_to_page(request), &job.scope());
    auto* problem = std::get_if<MergeCheckError>(&checked);
    if (problem != nullptr && problem->kind == MergeCheckError::Kind::cancelled) {
        post_cancelled(request, task_id);
        request.reply.code = 200;
        return;
    }
    if (problem != nullptr) {
        spdlog::info("Error occurred while checking: {}", problem->message);
        post_error(request, problem->notice);
        request.reply.code = 400;
        return;
    }
    auto merged = std::get<MergedVideo>(checked).merge_video(
        tool, work_folder, merge->output_path(), progress_to_page(request), &job.scope(),
        [&](const std::string& path) { post_result(request, task_id, path); });
    if (was_cancelled(merged))
        post_cancelled(request, task_id);
    else if (!merged)
        post_error(request, merged.error(), merged.detail());
    request.reply.code = 200;
}

void cmd_merge_check(Request& request) {
    std::vector<std::string> paths;
    std::string dir;
    try {
        auto json = nlohmann::json::parse(request.args);
        paths = json.at("files").get<std::vector<std::string>>();
        for (auto& path : paths) path = name_of_text(path);
        dir = name_of_text(json.value("dir", ""));
    } catch (const nlohmann::json::exception&) {
        request.reply.code = 400;
        request.reply.message = "无法解析合并检查请求";
        return;
    }
    MergeCheck check = check_merge(request.tool(), paths, dir);
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (size_t k = 0; k < paths.size(); ++k) {
        nlohmann::ordered_json entry;
        entry["filepath"] = text_of_name(paths[k]);
        if (check.facts[k]) {
            entry["facts"] = to_json(*check.facts[k]);
        } else {
            entry["facts"] = nullptr;
            entry["error"] = check.facts[k].error();
        }
        entry["differences"] = check.plan.files[k].differences;
        entry["convert"] = check.plan.files[k].convert;
        files.push_back(std::move(entry));
    }
    nlohmann::ordered_json reply;
    reply["route"] = route_name(check.plan.route);
    reply["summary"] = check.plan.summary;
    reply["output"] = text_of_name(check.output);
    reply["files"] = std::move(files);
    request.reply.set_payload(ApiBodyData{std::move(reply), "", ""});
}

void cmd_cancel_ffmpeg(Request& request) {
    request.reply.set_result(request.env.jobs.cancel(request.args) ? "1" : "0");
}
