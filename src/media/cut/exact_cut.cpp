#include "media/cut/exact_cut.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "app/text.h"
#include "media/cut/cut_streams.h"
#include "media/files/path_parts.h"
#include "media/merge/merge_plan.h"
#include "media/merge/videos.h"
#include "media/probe/describe.h"
#include "media/probe/frame_stills.h"
#include "media/probe/probe_parsers.h"
#include "media/run/failure_text.h"
#include "media/run/job_output.h"
#include "media/run/output_check.h"
#include "media/tool/tool_log.h"
#include "platform/descriptor.h"
#include "platform/work_files.h"

namespace {

// How far past the file's length a range may end: the rounding of a time
// the user typed to the millisecond.
constexpr double kRangeSlack = 0.0005;

std::string time_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", std::max(0.0, seconds));
    return text;
}

// How far before a picture an encode chooses its pictures from (it keeps
// those from that time on), so that the printed form's rounding never drops
// the picture or takes its neighbour.
double nudge(double frame) {
    return std::min(frame / 4, 0.001);
}

// Whether pictures are decoded in another order than they are shown.
bool reordered(const PacketStream& video) {
    int64_t latest = std::numeric_limits<int64_t>::min();
    for (const Packet& p : video.packets) {
        if (p.pts < latest) return true;
        latest = std::max(latest, p.pts);
    }
    return false;
}

// The filters a copy's packets pass through: an open group's leading
// pictures, which follow its key picture, are left out; and an H.264 copy
// carries the stream's parameter sets before each key picture, which the
// tool adds only before IDR pictures, and an open group's key is none.
std::string copy_filters(const std::string& codec, size_t leading) {
    std::vector<std::string> filters;
    if (leading > 0) {
        const std::string count = std::to_string(leading);
        filters.push_back("noise=drop=between(n\\,1\\," + count + ")");
        // The pictures after them move up into their times, the key picture
        // shown first, so that no gap stays where they were (AVI keeps
        // decode times only, and would show one).
        filters.push_back("setts=pts=PTS-" + count + "*DURATION:dts=if(eq(N\\,0)\\,DTS\\,DTS-" +
                          count + "*DURATION)");
    }
    if (codec == "h264") filters.insert(filters.end(), {"h264_mp4toannexb", "dump_extra"});
    std::string joined;
    for (const auto& filter : filters) joined += (joined.empty() ? "" : ",") + filter;
    return joined;
}

// The encoder's name for the source's profile, when it has one.
std::optional<std::string> encoder_profile(const VideoFacts& video) {
    const std::string p = ascii_lower(video.profile);
    if (video.codec == "h264") {
        if (p == "constrained baseline" || p == "baseline") return "baseline";
        if (p == "main") return "main";
        if (p == "high") return "high";
        if (p == "high 10") return "high10";
        if (p == "high 4:2:2") return "high422";
        if (p == "high 4:4:4 predictive") return "high444";
    }
    if (video.codec == "hevc") {
        if (p == "main") return "main";
        if (p == "main 10") return "main10";
        if (p == "main still picture") return "mainstillpicture";
    }
    if (video.codec == "mpeg2video") {
        if (p == "4:2:2") return "0";
        if (p == "high") return "1";
        if (p == "main") return "4";
        if (p == "simple") return "5";
    }
    return std::nullopt;
}

// The arguments that code interlaced pictures as the source's are: field by
// field, in its field order ("top first", "bottom coded first (swapped)").
std::vector<std::string> interlace_arguments(const std::string& codec,
                                             const std::string& field_order) {
    if (field_order.empty() || field_order == "progressive") return {};
    const bool top = field_order.starts_with("top");
    std::vector<std::string> args = {"-flags", "+ildct+ilme", "-field_order", top ? "tt" : "bb"};
    if (codec == "h264") args.insert(args.end(), {"-x264-params", top ? "tff=1" : "bff=1"});
    if (codec == "mpeg2video") args.insert(args.end(), {"-top", top ? "1" : "0"});
    return args;
}

// The arguments that re-encode pictures the way the source's are coded: its
// codec, profile, pixel format and field order, size and times kept as they
// come, at a quality that does not show at the joins.
std::optional<std::vector<std::string>> edge_encoding(const MediaFacts& facts,
                                                      bool with_b_pictures) {
    const VideoFacts& video = *facts.video;
    std::vector<std::string> args;
    if (video.codec == "h264") {
        args = {"-c:v", "libx264", "-preset", "medium", "-crf", "16"};
    } else if (video.codec == "hevc") {
        args = {"-c:v", "libx265", "-preset",      "fast",
                "-crf", "18",      "-x265-params", "log-level=error"};
    } else if (video.codec == "mpeg2video") {
        args = {"-c:v", "mpeg2video", "-q:v", "2", "-bf", "2"};
    } else if (video.codec == "mpeg4") {
        // Every key picture carries the stream's header, as the copied
        // pictures do, so the stretches after a join decode with their own;
        // B pictures where the source has them, so that the decoder holds
        // back as many pictures all along.
        args = {"-c:v", "mpeg4", "-q:v", "2", "-bsf:v", "dump_extra"};
        if (with_b_pictures) args.insert(args.end(), {"-bf", "2"});
    } else {
        return std::nullopt;
    }
    if (auto profile = encoder_profile(video)) args.insert(args.end(), {"-profile:v", *profile});
    if (!video.pixel_format.empty()) args.insert(args.end(), {"-pix_fmt", video.pixel_format});
    if (const StreamFacts* stream = picture_stream(facts)) {
        auto interlace = interlace_arguments(video.codec, stream->field_order);
        args.insert(args.end(), interlace.begin(), interlace.end());
    }
    return args;
}

// The arguments that re-encode a whole cut of a source whose own codec has
// no encoder that joins (WMV 9, Sorenson, ...): a codec the result's
// container holds, at a good quality, pictures and times as they come.
std::vector<std::string> whole_encoding(const std::string& extension) {
    const std::string e = ascii_lower(extension);
    if (e == "wmv" || e == "asf") return {"-c:v", "wmv2", "-q:v", "2"};
    if (e == "avi") return {"-c:v", "mpeg4", "-q:v", "2"};
    if (e == "webm") return {"-c:v", "libvpx-vp9", "-crf", "24", "-b:v", "0"};
    return {"-c:v", "libx264", "-preset", "medium", "-crf", "16", "-pix_fmt", "yuv420p"};
}

// A work file or folder that could not be made, told the way the tool's own
// failures are ("磁盘空间不足" for a full disk).
Failure work_failure(const std::string& path, const std::string& why, const JobFiles& files) {
    FailureText text = explain_path_failure(path, why, files);
    return fail(text);
}

Status write_new_file(const std::string& path, const std::string& text, const JobFiles& files) {
    Descriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file.valid() || !file.write_all(text))
        return work_failure(path, std::strerror(errno), files);
    return done();
}

Status run_step(const Tool& tool, const std::vector<std::string>& args, const JobFiles& files,
                CancelScope* scope) {
    SpawnOptions options;
    options.scope = scope;
    options.capture_stdout = false;
    CapturedRun run = run_job_step(tool, args, options);
    if (run.cancelled || (scope != nullptr && scope->cancelled())) return fail_cancelled();
    if (!run.started) return fail("无法启动 ffmpeg", run.error);
    if (run.timed_out) return fail("截取超时");
    ToolLog log;
    log.feed(run.err);
    log.finish();
    // Some formats end with status 0 even when the disk filled up under them.
    if (run.exit_status != 0 || log.write_failure()) {
        spdlog::error("cut step failed: {}", to_utf8_lossy(run.err));
        FailureText text = explain_tool_failure(log.failure_lines(), files);
        return fail(text);
    }
    return done();
}

std::string rate_of(double pictures_a_second) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", pictures_a_second);
    return text;
}

bool is_mp4_family(const std::string& path) {
    std::string extension = ascii_lower(extension_of(path));
    return extension == "mp4" || extension == "mov" || extension == "m4v";
}

// Where one cut is made: its pieces, their list, the sound and the joined
// result, all in the job's work folder.
struct CutWork {
    const Tool& tool;
    const CutSource& source;
    const std::string& source_path;
    const std::string& folder;
    CancelScope* scope;
    JobFiles files;
};

// The inputs and the outputs of one tool run, kept apart so that several
// steps can share a run: each step's inputs are numbered after those before.
struct StepRun {
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    int input_count = 0;

    // Adds an input (with its own options before "-i") and returns its number.
    int add_input(const std::vector<std::string>& options, const std::string& input) {
        inputs.insert(inputs.end(), options.begin(), options.end());
        inputs.insert(inputs.end(), {"-i", input});
        return input_count++;
    }
    std::vector<std::string> arguments() const {
        std::vector<std::string> args = {"-hide_banner", "-nostdin"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        args.insert(args.end(), outputs.begin(), outputs.end());
        return args;
    }
};

// Adds the plan's sound to a run: its packets copied from the source into
// `sound`. Returns where its first packet lies against the picture's start.
double add_sound(StepRun& run, const CutWork& work, const CutPlan& plan, const std::string& sound) {
    const PacketStream& audio = work.source.packets.audio;
    const SoundSpan& span = *plan.sound;
    const double sound_start = audio.seconds(span.start);
    const double packet = audio.seconds(audio.packets[span.first].duration);
    // A seek reads from the key frame before it; the packets before the
    // span are then dropped by the output's own start.
    const double seek = std::max(0.0, sound_start - 5);
    std::vector<std::string> seeking;
    if (seek > 0) seeking = {"-ss", time_text(seek)};
    const int input = run.add_input(seeking, path_argument(work.source_path));
    // Every sound track comes along; the first is counted out packet by
    // packet, the others end with it.
    run.outputs.insert(run.outputs.end(), {"-map", std::to_string(input) + ":a", "-c", "copy"});
    if (sound_start - seek - packet / 4 > 0)
        run.outputs.insert(run.outputs.end(), {"-ss", time_text(sound_start - seek - packet / 4)});
    if (work.source.facts.audio_streams > 1) {
        const auto& last =
            audio.packets[std::min(span.first + span.count, audio.packets.size()) - 1];
        const double span_end = audio.seconds(last.pts + last.duration);
        run.outputs.insert(run.outputs.end(),
                           {"-t", time_text(span_end - sound_start + packet / 4)});
    }
    run.outputs.insert(run.outputs.end(), {"-frames:a:0", std::to_string(span.count), "-vn", "-sn",
                                           "-dn", "-f", "matroska", sound});
    return sound_start - plan_start_seconds(work.source.packets, plan);
}

// Runs a cut's steps at once, each in a thread of its own: the edges are
// short encodes and the copy only reads, so together they take about as
// long as the longest. `step_done` hears of each finished step, in the
// calling thread. The first failure in the steps' order is returned, after
// every step has ended.
Status run_steps_together(const std::vector<std::function<Status()>>& steps,
                          const std::function<void(size_t)>& step_done) {
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<std::optional<Status>> results(steps.size());
    std::vector<size_t> finished;  // the steps in the order they ended
    std::vector<std::thread> threads;
    threads.reserve(steps.size());
    for (size_t k = 0; k < steps.size(); ++k)
        threads.emplace_back([&, k] {
            Status status = steps[k]();
            std::lock_guard lock(mutex);
            results[k] = std::move(status);
            finished.push_back(k);
            ended.notify_one();
        });
    for (size_t told = 0; told < steps.size(); ++told) {
        size_t k = 0;
        {
            std::unique_lock lock(mutex);
            ended.wait(lock, [&] { return finished.size() > told; });
            k = finished[told];
            if (!*results[k]) continue;
        }
        step_done(k);
    }
    for (auto& thread : threads) thread.join();
    for (auto& result : results)
        if (!*result) return *result;
    return done();
}

// Writes the plan's stretches and its sound into the folder and joins them
// into `joined` (a name in the folder whose extension picks the format). The
// edges are encoded each in a run of its own; the copied stretch and the
// sound, which only read, share one; all of these, and `beside`, run at once.
Status make_cut(const CutWork& work, const CutPlan& plan, const std::string& joined,
                const CutStreams& kept, const std::vector<ChapterFacts>& chapters,
                const std::function<void(double)>& stretch_done,
                const std::function<Status()>& beside) {
    const PacketStream& video = work.source.packets.video;
    const MediaFacts& facts = work.source.facts;
    const double frame = frame_seconds(video);
    // The parts hold the picture alone.
    MediaFacts picture_only;
    picture_only.container = facts.container;
    picture_only.duration = facts.duration;
    picture_only.video = facts.video;
    picture_only.video_streams = 1;
    const std::string part_format = part_container(picture_only);
    const std::string part_extension = part_format == "mpegts" ? ".ts" : ".mkv";
    const std::string input = path_argument(work.source_path);
    const std::string sound = join_path(work.folder, "sound.mka");
    std::optional<double> sound_offset;
    std::string list;
    std::vector<StepRun> runs;
    std::vector<double> stretch;  // seconds of picture each run makes
    for (size_t k = 0; k < plan.pieces.size(); ++k) {
        const CutPiece& piece = plan.pieces[k];
        const double start = video.seconds(piece.start);
        std::string part = join_path(work.folder, "part" + std::to_string(k) + part_extension);
        StepRun run;
        // The input is sought well before the stretch and its first picture
        // chosen by timestamp after it: an encode keeps the pictures from
        // that time on, a copy begins at the first key frame from it.
        const double lead = seek_lead_seconds(video, start);
        std::vector<std::string> seeking;
        // Pictures a container keeps no time for (AVI's) get the times the
        // decoder would show them at, which the copy's start is chosen by.
        if (!piece.encode) seeking = {"-fflags", "+genpts"};
        // Edges are encoded as the pictures are stored, unturned like the
        // copied stretches; the join turns the whole stream once. A cut
        // turned upright is encoded whole from the pictures as shown.
        if (piece.encode && !plan.upright) seeking = {"-noautorotate"};
        if (lead > 0) seeking.insert(seeking.end(), {"-ss", time_text(lead)});
        const int source = run.add_input(seeking, input);
        run.outputs = {"-map", std::to_string(source) + ":v:0"};
        if (piece.encode) {
            auto encoding = edge_encoding(facts, reordered(video));
            if (!encoding && !plan.whole_encode) return fail("无法按原视频的编码重新编码这一段");
            if (!encoding) encoding = whole_encoding(extension_of(joined));
            run.outputs.insert(run.outputs.end(), {"-fps_mode", "passthrough"});
            run.outputs.insert(run.outputs.end(), encoding->begin(), encoding->end());
        } else {
            run.outputs.insert(run.outputs.end(), {"-c", "copy"});
            auto filters = copy_filters(facts.video->codec, piece.leading);
            if (!filters.empty()) run.outputs.insert(run.outputs.end(), {"-bsf:v", filters});
        }
        const double from = piece.encode ? start - nudge(frame) : copy_from_seconds(video, start);
        if (from - lead > 0) run.outputs.insert(run.outputs.end(), {"-ss", time_text(from - lead)});
        run.outputs.insert(run.outputs.end(), {"-frames:v", std::to_string(piece.frames), "-an",
                                               "-sn", "-dn", "-f", part_format, part});
        if (!piece.encode && plan.sound && !sound_offset)
            sound_offset = add_sound(run, work, plan, sound);
        runs.push_back(std::move(run));
        stretch.push_back(video.seconds(piece.end - piece.start));
        list += concat_list_line(part);
        list += "duration " + time_text(video.seconds(piece.end - piece.start)) + "\n";
    }
    if (plan.sound && !sound_offset) {
        StepRun run;
        sound_offset = add_sound(run, work, plan, sound);
        runs.push_back(std::move(run));
        stretch.push_back(0);
    }
    // The attachments (an MKV's fonts) are written out by the first run as it
    // opens the source, to be attached to the result: an input the join
    // took them from would be read to its end beside it.
    std::vector<std::string> attachment_paths;
    std::vector<std::string> dumps;
    for (const StreamFacts& attachment : kept.attachments) {
        attachment_paths.push_back(
            join_path(work.folder, "attachment" + std::to_string(attachment_paths.size())));
        dumps.insert(dumps.end(), {"-dump_attachment:" + std::to_string(attachment.index),
                                   attachment_paths.back()});
    }
    if (!runs.empty()) runs[0].inputs.insert(runs[0].inputs.begin(), dumps.begin(), dumps.end());
    std::vector<std::function<Status()>> steps;
    for (const StepRun& run : runs)
        steps.emplace_back(
            [&] { return run_step(work.tool, run.arguments(), work.files, work.scope); });
    steps.push_back(beside);
    stretch.push_back(0);
    double covered = 0;
    Status made = run_steps_together(steps, [&](size_t k) {
        covered += stretch[k];
        stretch_done(covered);
    });
    if (!made) return made;
    std::string list_path = join_path(work.folder, "pieces.txt");
    if (Status written = write_new_file(list_path, list, work.files); !written) return written;
    std::string metadata_path = join_path(work.folder, "metadata.txt");
    if (Status written = write_new_file(metadata_path,
                                        cut_metadata(work.source.facts.tags, chapters), work.files);
        !written)
        return written;

    std::vector<std::string> join = {"-hide_banner", "-nostdin", "-f", "concat",
                                     "-safe",        "0",        "-i", list_path};
    if (sound_offset) {
        // The sound starts where its first packet lies against the picture.
        char offset[32];
        std::snprintf(offset, sizeof offset, "%.6f", *sound_offset);
        join.insert(join.end(), {"-itsoffset", offset, "-i", sound});
    }
    // The subtitles come from the source, read from the cut's first picture
    // for its length, so that their cues are timed from it.
    int inputs = sound_offset ? 2 : 1;
    const std::string subtitles_input = std::to_string(inputs);
    if (!kept.subtitles.empty()) {
        const double start = plan_start_seconds(work.source.packets, plan);
        if (start > 0) join.insert(join.end(), {"-ss", time_text(start)});
        join.insert(join.end(),
                    {"-t", time_text(plan_length_seconds(work.source.packets, plan)), "-i", input});
        ++inputs;
    }
    // The container's tags and the chapters within the range.
    const std::string metadata_input = std::to_string(inputs);
    join.insert(join.end(), {"-f", "ffmetadata", "-i", metadata_path});
    join.insert(join.end(), {"-map", "0:v:0"});
    if (sound_offset) join.insert(join.end(), {"-map", "1:a"});
    for (const StreamFacts& stream : kept.subtitles)
        join.insert(join.end(), {"-map", subtitles_input + ":" + std::to_string(stream.index)});
    join.insert(join.end(),
                {"-map_metadata", metadata_input, "-map_chapters", metadata_input, "-c", "copy"});
    // A seek hands back the cues still showing at it; those began before the range.
    if (!kept.subtitles.empty()) join.insert(join.end(), {"-copypriorss:s", "0"});
    for (size_t k = 0; k < kept.attachments.size(); ++k) {
        const StreamFacts& attachment = kept.attachments[k];
        const std::string slot = "-metadata:s:t:" + std::to_string(k);
        join.insert(join.end(), {"-attach", attachment_paths[k]});
        if (!attachment.mimetype.empty())
            join.insert(join.end(), {slot, "mimetype=" + attachment.mimetype});
        if (!attachment.filename.empty())
            join.insert(join.end(), {slot, "filename=" + attachment.filename});
    }
    // The parts (MKV, transport stream) keep no display matrix: the result
    // gets the source's (the MP4 family stores it).
    if (const StreamFacts* stored = picture_stream(facts);
        stored && stored->rotation != 0 && !plan.upright) {
        char degrees[32];
        std::snprintf(degrees, sizeof degrees, "%g", stored->rotation);
        join.insert(join.end(), {"-metadata:s:v:0", std::string("rotate=") + degrees});
    }
    if (is_mp4_family(joined) && facts.video && facts.video->time_base > 0)
        join.insert(join.end(), {"-video_track_timescale", std::to_string(facts.video->time_base)});
    // AVI times pictures by their count alone: at the source's own rate.
    if (ascii_lower(extension_of(joined)) == "avi" && facts.video->frame_rate > 0)
        join.insert(join.end(), {"-r", rate_of(facts.video->frame_rate)});
    join.push_back(joined);
    return run_step(work.tool, join, work.files, work.scope);
}

// Cuts a file of sound alone into `joined` in one run, reading the whole
// file (sound reads fast) and choosing by timestamp: the fast mode copies
// the plan's packets, the exact mode re-encodes the plan's range in the
// source's codec (to the sample; losslessly for lossless codecs).
Status make_sound_cut(const CutWork& work, const CutPlan& plan, const std::string& joined) {
    const PacketStream& audio = work.source.packets.audio;
    const double start = plan_start_seconds(work.source.packets, plan);
    const double length = plan_length_seconds(work.source.packets, plan);
    std::vector<std::string> args = {"-hide_banner", "-nostdin", "-i",
                                     path_argument(work.source_path)};
    // A FLAC file's header counts its samples, which a copy keeps: its
    // packets are re-encoded instead, without loss.
    const bool copy = plan.mode == CutMode::fast && work.source.facts.audio &&
                      work.source.facts.audio->codec != "flac";
    if (copy) {
        const SoundSpan& span = *plan.sound;
        const double packet = audio.seconds(audio.packets[span.first].duration);
        args.insert(args.end(), {"-map", "0:a:0", "-c", "copy"});
        if (start - packet / 4 > 0) args.insert(args.end(), {"-ss", time_text(start - packet / 4)});
        args.insert(args.end(), {"-frames:a", std::to_string(span.count)});
    } else {
        MediaFacts sound = work.source.facts;
        sound.video.reset();
        auto encoding = matching_arguments(sound);
        if (!encoding) return fail("无法按原文件的编码重新编码这段声音");
        args.insert(args.end(), encoding->begin(), encoding->end());
        args.insert(args.end(), {"-af", "atrim=start=" + time_text(start) + ":duration=" +
                                            time_text(length) + ",asetpts=PTS-STARTPTS"});
    }
    args.insert(args.end(), {"-vn", "-sn", "-dn", joined});
    return run_step(work.tool, args, work.files, work.scope);
}

// Where the plan's copied stretches meet its encoded ones, for the proof:
// the picture shown before each joint and the seeks that read them. A
// reading of the result may seek to a key frame of the stretch before the
// joint: an encoded one's start or the source's own before the picture.
std::vector<CutJoint> joints_of(const PacketStream& video, const CutPlan& plan) {
    std::vector<CutJoint> joints;
    const double start = video.seconds(plan.start);
    for (size_t k = 1; k < plan.pieces.size(); ++k) {
        const CutPiece& piece = plan.pieces[k];
        if (piece.encode == plan.pieces[k - 1].encode) continue;
        std::optional<int64_t> before;
        for (const Packet& p : video.packets)
            if (!p.discard && p.pts < piece.start && (!before || p.pts > *before)) before = p.pts;
        if (!before || *before < plan.start) continue;
        CutJoint joint;
        joint.at = video.seconds(piece.start) - start;
        joint.before = video.seconds(*before) - start;
        joint.source_lead = seek_lead_seconds(video, video.seconds(*before));
        joint.result_lead = std::max(
            {0.0, video.seconds(plan.pieces[k - 1].start) - start, joint.source_lead - start});
        joints.push_back(joint);
    }
    return joints;
}

// Makes a cut into `joined`, checks it like every result and proves it. The
// source's pictures it is proven against are read beside the cut's steps.
Result<CutEvidence> make_proven_cut(const CutWork& work, const CutPlan& plan,
                                    const std::string& joined,
                                    const std::function<void(double)>& stretch_done) {
    const PacketList& packets = work.source.packets;
    const double length = plan_length_seconds(packets, plan);
    const bool picture = !sound_only(packets);
    const double start = plan_start_seconds(packets, plan);
    const double frame = frame_seconds(picture ? packets.video : packets.audio);
    CutPromise promise{work.source_path,
                       start,
                       length,
                       frame,
                       !picture || plan.sound.has_value(),
                       picture,
                       picture ? video_start_seconds(packets.video) : 0,
                       std::nullopt,
                       std::nullopt,
                       {}};
    if (picture) {
        promise.last = plan_last_picture_seconds(packets, plan);
        promise.previous = plan_previous_picture_seconds(packets, plan);
        promise.joints = joints_of(packets.video, plan);
    }
    const MediaFacts& facts = work.source.facts;
    CutStreams kept = cut_streams(facts, work.source_path, joined);
    if (!plan.sound) kept.sounds.clear();
    const auto chapters = chapters_within(facts.chapters, start, start + length, frame);
    auto reference = [&] {
        return write_reference_pictures(work.tool, promise, work.folder, work.scope);
    };
    Status made = done();
    if (picture) {
        made = make_cut(work, plan, joined, kept, chapters, stretch_done, reference);
    } else if (made = reference(); made) {
        made = make_sound_cut(work, plan, joined);
        if (made) stretch_done(length);
    }
    if (!made) return made.failure();
    auto reading = read_cut_result(work.tool, joined, work.folder, promise, work.scope);
    // The streams were chosen by the join's own "-map"s, as the plan says (a
    // cut of sound alone keeps its one track).
    std::optional<StreamPlan> streams;
    if (picture) {
        // Where no encoder joins the source's own pictures, the cut was
        // re-encoded whole in another codec.
        CutPicture made;
        made.other_codec = plan.whole_encode && !edge_encoding(facts, reordered(packets.video));
        made.upright = plan.upright;
        streams = cut_stream_plan(facts, kept, chapters.size(), made);
    }
    OutputExpectation expected{static_cast<int64_t>(std::floor(length)), "", {"-map"}, streams};
    Status whole = reading ? judge_output(reading->output, joined, expected, WrittenAmount{})
                           : Status(fail(reading, reading.error()));
    if (!whole) {
        if (whole.cancelled()) return fail_cancelled();
        FailureText text = explain_check_failure(whole.error(), work.files);
        return fail(text);
    }
    return judge_cut(*reading, promise);
}

}  // namespace

bool turned_upright(const MediaFacts& source, const std::string& output) {
    const StreamFacts* picture = picture_stream(source);
    return picture != nullptr && picture->rotation != 0 && !is_mp4_family(output);
}

bool edges_can_be_encoded(const std::string& video_codec) {
    return video_codec == "h264" || video_codec == "hevc" || video_codec == "mpeg2video" ||
           video_codec == "mpeg4";
}

std::vector<double> key_frame_times(const PacketStream& video) {
    std::vector<double> times;
    for (const CopyStart& c : copy_starts(video))
        times.push_back(video.seconds(video.packets[c.index].pts));
    return times;
}

Result<CutResult> cut_video(const Tool& tool, const std::string& task_id, const CutJob& job,
                            ProgressCallback callback, CancelScope* scope) {
    if (Status file = check_input_is_file(job.source); !file)
        return fail("只能处理普通文件：" + file_name_of(job.source), file.error());
    callback(unknown_total_message(task_id));
    auto source = read_cut_range(tool, job.source, job.start, job.end, scope);
    if (!source) return source.failure();
    if (const auto& length = source->facts.duration; length && job.end > *length + kRangeSlack)
        return fail("截取范围超出了视频长度");
    auto plan = plan_cut(source->packets, job.start, job.end, job.mode,
                         source->facts.video && edges_can_be_encoded(source->facts.video->codec),
                         turned_upright(source->facts, job.output));
    if (!plan) return fail(plan, plan.error());
    const std::string folder = parent_of(job.output);
    auto work_folder = WorkFolder::create(folder, ".cut");
    if (!work_folder)
        return work_failure(folder, work_folder.error(), {{job.source}, job.output, {}});
    JobFiles files{{job.source}, job.output, {{(*work_folder)->path(), folder}}};
    CutWork work{tool, *source, job.source, (*work_folder)->path(), scope, files};
    const double length = plan_length_seconds(source->packets, *plan);
    const int64_t total = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(length)));
    std::string joined = join_path(work.folder, "result." + extension_of(job.output));
    auto evidence = make_proven_cut(work, *plan, joined, [&](double covered) {
        int64_t current = static_cast<int64_t>(covered);
        if (current > 0) callback(progress_message(task_id, std::min(current, total), total));
    });
    if (!evidence) {
        spdlog::error("cut of {} refused: {} {}", job.source, evidence.error(), evidence.detail());
        return evidence.failure();
    }
    if (scope != nullptr && !scope->finish()) return fail_cancelled();
    auto claimed = claim_free_name(joined, job.output);
    if (!claimed) return fail("无法把结果保存为 " + file_name_of(job.output), claimed.error());
    callback(success_message(task_id, *claimed));
    return CutResult{*claimed, *plan, plan_start_seconds(source->packets, *plan), length,
                     *evidence};
}

std::vector<std::pair<double, double>> split_ranges(double length, double interval, double frame) {
    std::vector<std::pair<double, double>> ranges;
    if (!(interval > 0) || !(length > 0)) return ranges;
    for (size_t k = 0;; ++k) {
        double start = static_cast<double>(k) * interval;
        double end = start + interval;
        // A rest shorter than half a picture goes with the piece before it.
        if (length - end < frame / 2) {
            ranges.emplace_back(start, length);
            return ranges;
        }
        ranges.emplace_back(start, end);
    }
}

Result<SplitResult> split_video_exact(const Tool& tool, const std::string& task_id,
                                      const std::string& source_path, const std::string& pattern,
                                      double interval, ProgressCallback callback,
                                      CancelScope* scope) {
    if (Status file = check_input_is_file(source_path); !file)
        return fail("只能处理普通文件：" + file_name_of(source_path), file.error());
    auto wanted = read_pattern(pattern);
    if (!wanted) return fail("分割结果的名称里没有编号");
    if (!(interval > 0)) return fail("分割间隔必须大于 0");
    callback(unknown_total_message(task_id));
    auto source = read_cut_source(tool, source_path, scope);
    if (!source) return source.failure();
    // Pieces are counted from the first picture (of a file of sound alone,
    // the first sound).
    const PacketStream& video =
        sound_only(source->packets) ? source->packets.audio : source->packets.video;
    const double first = std::max(0.0, video_start_seconds(video));
    const double length = video_end_seconds(video) - first;
    const double frame = frame_seconds(video);
    const bool edges = source->facts.video && edges_can_be_encoded(source->facts.video->codec);
    const bool upright = turned_upright(source->facts, pattern);
    const std::string& folder = wanted->folder;
    auto work_folder = WorkFolder::create(folder, ".pieces");
    if (!work_folder)
        return work_failure(folder, work_folder.error(), {{source_path}, wanted->shown(), {}});
    const std::string pieces_folder = (*work_folder)->path();
    NumberedPattern written = *wanted;
    written.folder = pieces_folder;
    // Each piece is made under a name whose extension picks its format.
    const std::string extension = extension_of(wanted->piece(0));
    auto steps = WorkFolder::create(pieces_folder, ".steps");
    if (!steps)
        return work_failure(pieces_folder, steps.error(),
                            {{source_path}, wanted->shown(), {{pieces_folder, folder}}});
    JobFiles files{
        {source_path}, wanted->shown(), {{pieces_folder, folder}, {(*steps)->path(), folder}}};
    const int64_t total = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(length)));
    auto ranges = split_ranges(length, interval, frame);
    std::vector<double> lengths;
    for (size_t k = 0; k < ranges.size(); ++k) {
        auto plan = plan_cut(source->packets, first + ranges[k].first, first + ranges[k].second,
                             CutMode::exact, edges, upright);
        if (!plan) return fail(plan, "第 " + std::to_string(k + 1) + " 段：" + plan.error());
        // Each piece's steps get a clean folder of their own.
        auto piece_steps = WorkFolder::create((*steps)->path(), ".piece");
        if (!piece_steps) return work_failure((*steps)->path(), piece_steps.error(), files);
        CutWork work{tool, *source, source_path, (*piece_steps)->path(), scope, files};
        std::string joined = join_path(work.folder, "result." + extension);
        const double offset = ranges[k].first;
        auto evidence = make_proven_cut(work, *plan, joined, [&](double covered) {
            int64_t current = static_cast<int64_t>(offset + covered);
            if (current > 0) callback(progress_message(task_id, std::min(current, total), total));
        });
        if (!evidence) {
            spdlog::error("split piece {} of {} refused: {}", k, source_path, evidence.error());
            if (evidence.cancelled()) return fail_cancelled();
            return fail(evidence, "第 " + std::to_string(k + 1) + " 段：" + evidence.error(),
                        evidence.detail());
        }
        std::string piece = written.piece(k);
        if (int moved = move_no_replace(joined, piece); moved != 0)
            return work_failure(piece, std::strerror(moved), files);
        lengths.push_back(plan_length_seconds(source->packets, *plan));
    }
    if (scope != nullptr && !scope->finish()) return fail_cancelled();
    steps->reset();
    auto claimed = claim_piece_set(written.text(), pattern);
    if (!claimed) return fail("无法把结果保存为 " + file_name_of(wanted->shown()), claimed.error());
    SplitResult result{*claimed, {}};
    auto paths = pieces_of(*claimed);
    for (size_t k = 0; k < paths.size(); ++k)
        result.pieces.push_back({paths[k], k < lengths.size() ? lengths[k] : 0});
    return result;
}
