#include "commands/media_jobs.h"

#include <spdlog/spdlog.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <variant>

#include "app/byte_text.h"
#include "app/diagnostics.h"
#include "app/text.h"
#include "commands/job_events.h"
#include "media/files/path_parts.h"
#include "media/merge/videos.h"
#include "media/probe/file_stamp.h"
#include "media/probe/images.h"
#include "media/run/failure_text.h"
#include "media/run/ffmpeg.h"

namespace {

// The pictures among the tool's inputs after the first: those laid over it.
std::vector<std::string> overlaid_pictures(const std::vector<std::string>& args) {
    std::vector<std::string> pictures;
    bool first = true;
    for (size_t k = 0; k + 1 < args.size(); ++k) {
        if (args[k] != "-i") continue;
        if (!first && is_image_file(ascii_lower(args[k + 1]))) pictures.push_back(args[k + 1]);
        first = false;
    }
    return pictures;
}

// What must hold before the tool starts: every file is as it was when the
// job's arguments were worked out (a watermark's place, a size, a length
// come from its facts), and every picture laid over it is one the tool can hold.
// A file that is gone is the tool's to tell, as for any job.
Status check_before_run(const JobText& job) {
    for (const auto& file : job.planned)
        if (changed_since(file.path, file.stamp))
            return fail("文件在加入后已改变，请重新添加", file.path);
    for (const auto& picture : overlaid_pictures(job.args)) {
        Status fits = check_watermark_picture(picture);
        if (!fits) return fits;
    }
    return done();
}

// A finding as the page reads it: its kind and the values it has.
nlohmann::ordered_json to_json(const MergeFinding& finding) {
    nlohmann::ordered_json entry{{"kind", finding.kind}};
    if (!finding.file.empty()) entry["file"] = finding.file;
    if (!finding.fields.empty()) entry["fields"] = finding.fields;
    if (finding.track > 0) entry["track"] = finding.track;
    if (!finding.stream.empty()) entry["stream"] = finding.stream;
    if (!finding.language.empty()) entry["language"] = finding.language;
    if (!finding.reason.empty()) entry["reason"] = finding.reason;
    if (!finding.extension.empty()) entry["extension"] = finding.extension;
    return entry;
}

// A merge that failed before its join: the failure, and the code 400 the
// merge's callers know for it.
void refuse_merge(Request& request, const Failure& failure) {
    post_failure(request, failure);
    request.reply.code = 400;
}

}  // namespace

void cmd_getvideoinfo(Request& request) {
    auto path = name_of_text(request.args);
    // Taken before the tool reads the file: a change while it reads shows
    // as a change at the job's start.
    auto stamp = stamp_of(path);
    auto text = get_ffprobe(request.tool(), path);
    if (!text) post_error(request, "无法读取视频信息", text.error());
    request.reply.set_payload(
        ApiBodyData{text ? *text : "", "", text && stamp ? stamp_text(*stamp) : ""});
}

void cmd_run_ffmpeg(Request& request) {
    auto job_request = read_job_text(request.extadata);
    // Names come in the program's form (app/byte_text.h): the tool gets their bytes.
    if (job_request) {
        for (auto& arg : job_request->args) arg = name_of_text(arg);
        for (auto& file : job_request->planned) file.path = name_of_text(file.path);
    }
    RunningJobs::Entry job(request.env.jobs, request.args);
    RunOptions options;
    std::string result;
    options.result_named = [&request, &result](const std::string& path) {
        result = path;
        post_result(request, request.args, path);
    };
    options.scope = &job.scope();
    if (job_request) options.streams = job_request->plan;
    options.pieces_made = [&request](const std::vector<MadePiece>& pieces) {
        post_pieces(request, request.args, pieces);
    };
    Status run = job_request ? check_before_run(*job_request) : Status(job_request.failure());
    if (run)
        run = run_ffmpeg(request.tool(), request.args, job_request->args, progress_to_page(request),
                         options);
    // The job's own work files (a text watermark's) go with it.
    request.env.held_files->release(request.args);
    std::string shown =
        job_request ? quoted_list(job_request->args) : quoted_form(request.extadata);
    if (run.cancelled()) {
        print_out("运行取消:" + shown);
        post_cancelled(request, request.args);
    } else if (run) {
        print_out("运行成功：" + shown);
        reply_done(request, result);
    } else {
        print_out("运行失败:" + quoted_form(run.error()) + " " + quoted_form(run.detail()) + " :" +
                  shown);
        post_failure(request, run.failure());
    }
}

void cmd_merge_video(Request& request) {
    auto merge = MergedVideo::from_json(request.args);
    if (!merge) {
        spdlog::info("Error occurred while checking: {}", merge.error());
        return refuse_merge(request, fail_as(FailureKind::refused, "合并失败，无法解析合并请求"));
    }
    const std::string task_id = "MergeVideo";
    RunningJobs::Entry job(request.env.jobs, task_id);
    const Tool tool = request.tool();
    if (merge->file.empty()) {
        return refuse_merge(request, fail_as(FailureKind::refused, "合并失败，没有要合并的视频"));
    }
    auto work = merge_work_folder(*merge);
    if (!work) {
        spdlog::info("Error occurred while checking: {}", work.error());
        // Told the way the tool tells a folder it cannot write into.
        JobFiles files;
        files.output = merge->output_path();
        FailureText text = explain_path_failure(parent_of(files.output), work.error(), files);
        return refuse_merge(request, fail_as(text.kind, "合并失败，" + text.reason, text.detail));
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
        bool refused = problem->kind == MergeCheckError::Kind::not_agreed;
        return refuse_merge(request, fail_as(refused ? FailureKind::refused : FailureKind::failed,
                                             problem->notice));
    }
    const MergedVideo& ready = std::get<MergedVideo>(checked);
    // A merge of sound only is named as the sound file it makes (".m4a", ...).
    std::string result;
    auto merged =
        ready.merge_video(tool, work_folder, merge->output_path(ready.plan.extension),
                          progress_to_page(request), &job.scope(), [&](const std::string& path) {
                              result = path;
                              post_result(request, task_id, path);
                          });
    if (merged.cancelled())
        post_cancelled(request, task_id);
    else if (!merged)
        post_failure(request, merged.failure());
    else
        reply_done(request, result);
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
        entry["sound"] = check.plan.files[k].sound;
        files.push_back(std::move(entry));
    }
    nlohmann::ordered_json reply;
    reply["route"] = route_name(check.plan.route);
    // What the check found, by kind with its values: the page words it.
    nlohmann::ordered_json findings = nlohmann::ordered_json::array();
    for (const MergeFinding& finding : check.plan.findings) findings.push_back(to_json(finding));
    reply["findings"] = std::move(findings);
    reply["output"] = text_of_name(check.output);
    reply["files"] = std::move(files);
    request.reply.set_payload(ApiBodyData{std::move(reply), "", ""});
}

void cmd_cancel_ffmpeg(Request& request) {
    request.reply.set_result(request.env.jobs.cancel(request.args) ? "1" : "0");
}
