/*
 * Serves the cutting and splitting requests: parameters are parsed and range-checked here, the
 * media code does the work, and its outcome becomes a reply, with events for the two jobs. The
 * source, plan and still commands take a file path in args and only fill in the reply. The cut and
 * split jobs take a task id there and the file in extadata; once the parameters pass, they open a
 * RunningJobs::Entry and hand its scope to the work. Each job then asks about cancellation before
 * failure, so a cancelled run is not told as an error.
 */
#include "commands/cut_jobs.h"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "app/byte_text.h"
#include "app/diagnostics.h"
#include "app/json_text.h"
#include "app/numbers.h"
#include "commands/job_events.h"
#include "media/cut/exact_cut.h"
#include "media/cut/fast_split.h"
#include "media/probe/frame_stills.h"

namespace {

// A time within a video, and a split's piece length: whole seconds up to
// what the settings keep (32 bits), the piece at least a second long as the
// pages ask for it.
constexpr NumberRange kMediaSeconds{0, 4294967295.0};
constexpr NumberRange kPieceSeconds{1, 4294967295.0};

// Fills in the reply alone and posts no event, so the job commands call post_error as well when
// their parameters are bad.
void refuse(Request& request, const std::string& why) {
    request.reply.code = 400;
    request.reply.message = why;
}

// Seconds rounded to the microsecond, as the page shows them.
double rounded(double seconds) {
    // For example 1.23456789 is scaled to 1234567.89, rounded to 1234568 and returned as 1.234568.
    return std::round(seconds * 1e6) / 1e6;
}

// The bounds of the pieces and the plan's end are ticks, so they must go through seconds() of the
// very stream the plan was made on; start and length come from helpers that already answer in
// seconds.
nlohmann::ordered_json plan_json(const CutSource& source, const CutPlan& plan) {
    // A plan of sound alone counts in the sound's ticks.
    const PacketStream& video =
        sound_only(source.packets) ? source.packets.audio : source.packets.video;
    nlohmann::ordered_json pieces = nlohmann::ordered_json::array();
    for (const auto& piece : plan.pieces)
        pieces.push_back({{"encode", piece.encode},
                          {"start", rounded(video.seconds(piece.start))},
                          {"end", rounded(video.seconds(piece.end))}});
    return {{"mode", plan.mode == CutMode::fast ? "fast" : "exact"},
            {"start", rounded(plan_start_seconds(source.packets, plan))},
            {"end", rounded(video.seconds(plan.end))},
            {"length", rounded(plan_length_seconds(source.packets, plan))},
            {"whole_encode", plan.whole_encode},
            {"upright", plan.upright},
            {"pieces", std::move(pieces)}};
}

// A request's time field, checked; the failure says which field.
Result<double> seconds_field(const nlohmann::json& json, const char* name,
                             const NumberRange& range) {
    // A missing field is checked as a JSON null, so absent and null get the same answer from the
    // range check.
    auto found = json.find(name);
    auto value = json_number_within(found == json.end() ? nlohmann::json() : *found, range);
    if (!value) return fail(std::string(name) + " " + value.error(), value.detail());
    return value;
}

// The width of the piece number in a split's output pattern ("%3d" is 3):
// a number from outside like the others, the tool's own limit being far
// beyond any name a folder can hold.
Result<double> piece_number_width(const std::string& pattern) {
    // Looks at the first numbered field only, after dropping one leading zero: "out%03d.mp4" gives
    // 3, while "%d", "%0d" or no field at all leaves the group empty and gives 0.
    static const std::regex field("%0?([0-9]*)d");
    std::smatch match;
    if (!std::regex_search(pattern, match, field) || match[1].length() == 0) return 0.0;
    return number_within(match[1].str(), NumberRange{0, 10, true});
}

// Both paths may be left empty by the parser, because a plan can do without them; cmd_cut_video
// refuses empty ones itself.
struct CutRequest {
    std::string filepath;
    double start = 0;
    double end = 0;
    CutMode mode = CutMode::exact;
    std::string output;
};

// Checks each value on its own: start is not compared with end here. A missing mode means exact,
// while an unknown one is a failure. Paths are turned into the program's form of names before they
// are stored.
Result<CutRequest> parse_cut_request(const std::string& text) {
    try {
        auto json = nlohmann::json::parse(text);
        CutRequest request;
        request.filepath = name_of_text(json.value("filepath", ""));
        auto start = seconds_field(json, "start", kMediaSeconds);
        if (!start) return start.failure();
        auto end = seconds_field(json, "end", kMediaSeconds);
        if (!end) return end.failure();
        request.start = *start;
        request.end = *end;
        auto mode = cut_mode_named(json.value("mode", "exact"));
        if (!mode) return fail("mode 无效");
        request.mode = *mode;
        request.output = name_of_text(json.value("output", ""));
        return request;
    } catch (const nlohmann::json::exception& error) {
        // Broken JSON and values of the wrong type both land here. The message stays empty and the
        // parser's words go into the detail, so refused_text shows its general sentence without a
        // reason after it.
        return fail("", error.what());
    }
}

// "WHAT" or "WHAT：WHY" when the request's fault is known.
std::string refused_text(const char* what, const std::string& why) {
    return why.empty() ? what : std::string(what) + "：" + why;
}

// A split by stream copy: one run of the tool, its pieces checked, named
// and told like those of any numbered run.
void split_fast(Request& request, const std::string& filepath, const std::string& output,
                double interval, RunningJobs::Entry& job) {
    const std::string& task_id = request.args;
    auto split = plan_fast_split(request.tool(), filepath, output, interval, &job.scope());
    if (split.cancelled()) return post_cancelled(request, task_id);
    if (!split) return post_failure(request, split.failure());
    RunOptions options;
    // Starts as the pattern asked for and is replaced if the runner names another, so the reply
    // carries the name actually used. The callbacks hold references to locals, which works because
    // they are needed only while run_ffmpeg runs.
    std::string made = output;
    options.result_named = [&made](const std::string& pattern) { made = pattern; };
    options.scope = &job.scope();
    options.streams = split->pieces;
    // The runner hands over the pieces through this callback, so nothing below posts them again;
    // in exact mode cmd_split_video posts them itself.
    options.pieces_made = [&request, &task_id](const std::vector<MadePiece>& pieces) {
        post_pieces(request, task_id, pieces);
    };
    Status run =
        run_ffmpeg(request.tool(), task_id, split->args, progress_to_page(request), options);
    if (run.cancelled()) return post_cancelled(request, task_id);
    if (!run) {
        print_out("运行失败:" + run.error() + " " + run.detail());
        return post_failure(request, run.failure());
    }
    print_out("运行成功：" + output);
    reply_done(request, made);
    request.reply.code = 200;
}

}  // namespace

// Every time in the reply is taken from one stream, the picture's or, without a picture, the
// sound's. For sound alone the list of key frames stays empty.
void cmd_cut_source(Request& request) {
    auto source = read_cut_source(request.tool(), name_of_text(request.args));
    if (!source) return refuse(request, source.error());
    // A file of sound alone is cut in its sound, exactly wherever asked.
    const auto& picture = source->facts.video;
    const PacketStream& video = picture ? source->packets.video : source->packets.audio;
    nlohmann::ordered_json times = nlohmann::ordered_json::array();
    if (picture)
        for (double time : key_frame_times(video)) times.push_back(rounded(time));
    // "exact" holds for sound alone, for a codec whose edges can be encoded, and when every
    // picture is a key picture, since a copy can then begin at each of them. A start before zero
    // is told as 0. "duration" is the time at which the stream ends, not its length: pictures from
    // 0.5 to 10.5 give 10.5.
    nlohmann::ordered_json reply{
        {"codec", picture ? picture->codec : source->facts.audio->codec},
        {"exact", !picture || edges_can_be_encoded(picture->codec) || every_picture_key(video)},
        {"frame", rounded(frame_seconds(video))},
        {"first", rounded(std::max(0.0, video_start_seconds(video)))},
        {"duration", rounded(video_end_seconds(video))},
        {"key_frames", std::move(times)}};
    // The streams and chapters, for the form to tell what the cut keeps.
    auto facts = to_json(source->facts);
    reply["streams"] = std::move(facts["streams"]);
    reply["chapters"] = std::move(facts["chapters"]);
    request.reply.set_payload(ApiBodyData{std::move(reply), "", ""});
}

// The source is the path in args; a "filepath" in extadata is parsed but not used. The range is
// checked before the file is read, so a malformed request costs no probing.
void cmd_cut_plan(Request& request) {
    auto asked = parse_cut_request(request.extadata);
    if (!asked) return refuse(request, refused_text("无法解析截取范围", asked.error()));
    auto source = read_cut_source(request.tool(), name_of_text(request.args));
    if (!source) return refuse(request, source.error());
    // Without an output named, the result is of the source's own format.
    const std::string output = asked->output.empty() ? name_of_text(request.args) : asked->output;
    // The test for a video stream comes first because the codec may only be read when there is
    // one; sound alone therefore passes false. The output's name matters to the plan because it
    // decides whether a turned picture has to be made upright.
    auto plan = plan_cut(source->packets, asked->start, asked->end, asked->mode,
                         source->facts.video && edges_can_be_encoded(source->facts.video->codec),
                         turned_upright(source->facts, output));
    if (!plan) return refuse(request, plan.error());
    request.reply.set_payload(ApiBodyData{plan_json(*source, *plan), "", ""});
}

// Here extadata is the bare number rather than a JSON object, held to the same range as the times
// of a cut.
void cmd_frame_still(Request& request) {
    auto seconds = number_within(request.extadata, kMediaSeconds);
    if (!seconds) return refuse(request, refused_text("时间不对", seconds.error()));
    auto still = frame_still(request.tool(), name_of_text(request.args), *seconds);
    if (!still) return refuse(request, still.error());
    request.reply.set_result(*still);
}

void cmd_cut_video(Request& request) {
    const std::string& task_id = request.args;
    auto asked = parse_cut_request(request.extadata);
    // A request that parses but lacks a path is refused too; it has no failure to quote, so the
    // text is the general sentence alone.
    if (!asked || asked->filepath.empty() || asked->output.empty()) {
        std::string why = refused_text("无法解析截取请求", asked ? "" : asked.error());
        post_error(request, why, asked ? "" : asked.detail());
        return refuse(request, why);
    }
    // Opened only after the request has passed its checks, and kept until the function returns, so
    // the scope lent to cut_video outlives the work.
    RunningJobs::Entry job(request.env.jobs, task_id);
    CutJob cut{asked->filepath, asked->output, asked->start, asked->end, asked->mode};
    auto result = cut_video(request.tool(), task_id, cut, progress_to_page(request), &job.scope());
    if (result.cancelled()) return post_cancelled(request, task_id);
    if (!result) {
        print_out("运行失败:" + result.error() + " " + result.detail());
        return post_failure(request, result.failure());
    }
    print_out("运行成功：" + result->path);
    // Built from what the cut returned rather than from what was asked, except for the mode. The
    // difference is kept to two decimals, so 0.126 is told as 0.13, and "audio" is null when no
    // sound length was measured.
    nlohmann::ordered_json proof{
        {"id", task_id},
        {"path", text_of_name(result->path)},
        {"mode", asked->mode == CutMode::fast ? "fast" : "exact"},
        {"start", rounded(result->start)},
        {"length", rounded(result->length)},
        {"whole_encode", result->plan.whole_encode},
        {"difference", std::round(result->evidence.start_difference * 100) / 100},
        {"video", rounded(result->evidence.video_length)},
        {"audio", result->evidence.audio_length
                      ? nlohmann::ordered_json(rounded(*result->evidence.audio_length))
                      : nlohmann::ordered_json(nullptr)}};
    request.post(ApiBodyData{"FFmpegCutProof", dump_compact(proof), ""});
    reply_done(request, result->path);
    request.reply.code = 200;
}

void cmd_split_video(Request& request) {
    const std::string& task_id = request.args;
    std::string filepath, output;
    CutMode mode = CutMode::exact;
    // Holds either the piece length or the fault to report. Later checks replace it only while it
    // is still good, so the first fault found is the one told.
    Result<double> interval = fail("");
    try {
        auto json = nlohmann::json::parse(request.extadata);
        // Unlike value(), at() throws when the field is missing, which sends a request without a
        // path to the catch below.
        filepath = name_of_text(json.at("filepath").get<std::string>());
        output = name_of_text(json.at("output").get<std::string>());
        interval = seconds_field(json, "sec", kPieceSeconds);
        auto named = cut_mode_named(json.value("mode", "exact"));
        if (!named && interval) interval = fail("mode 无效");
        if (named) mode = *named;
        // The width is only checked, not kept: "%03d" passes with 3, while "%12d" exceeds the
        // limit of 10 and refuses the split.
        if (auto width = piece_number_width(output); interval && !width)
            interval = fail("output " + width.error(), width.detail());
    } catch (const std::exception& error) {
        interval = fail("", error.what());
    }
    if (!interval) {
        std::string why = refused_text("无法解析分割请求", interval.error());
        post_error(request, why, interval.detail());
        return refuse(request, why);
    }
    RunningJobs::Entry job(request.env.jobs, task_id);
    ProgressCallback progress = progress_to_page(request);
    // The fast mode reports its own end, so nothing after this line runs for it; the entry stays
    // open here until it returns.
    if (mode == CutMode::fast) return split_fast(request, filepath, output, *interval, job);
    auto result = split_video_exact(request.tool(), task_id, filepath, output, *interval, progress,
                                    &job.scope());
    if (result.cancelled()) return post_cancelled(request, task_id);
    if (!result) {
        print_out("运行失败:" + result.error() + " " + result.detail());
        return post_failure(request, result.failure());
    }
    // Rounds a copy, leaving the result's own lengths as they were measured.
    std::vector<MadePiece> pieces = result->pieces;
    for (auto& piece : pieces) piece.seconds = rounded(piece.seconds);
    // The order is kept for the page: pieces first, then the success text, and the reply last.
    post_pieces(request, task_id, pieces);
    progress(success_message(task_id, result->pattern));
    reply_done(request, result->pattern);
    request.reply.code = 200;
}
