#include "media/merge/videos.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>

#include "app/byte_text.h"
#include "app/diagnostics.h"
#include "app/text.h"
#include "media/files/path_parts.h"
#include "media/probe/describe.h"
#include "media/probe/probe_parsers.h"
#include "media/run/failure_text.h"
#include "media/run/ffmpeg.h"
#include "media/run/job_output.h"
#include "media/tool/tool_log.h"
#include "platform/descriptor.h"
#include "platform/process.h"
#include "platform/work_files.h"

namespace {

std::string debug_form(const std::vector<MergedVideoData>& inputs) {
    std::string out = "[";
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (i > 0) out += ", ";
        out += "MergedVideoData { id: " + quoted_form(inputs[i].id) +
               ", filepath: " + quoted_form(inputs[i].filepath) + " }";
    }
    return out + "]";
}

std::string today_yyyymmdd() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    return text;
}

// A path written in full, seen from the working directory.
std::string absolute_path(const std::string& path) {
    if (path.starts_with('/')) return path;
    std::error_code ignored;
    std::string full = (std::filesystem::current_path(ignored) / path).lexically_normal().string();
    if (full.size() > 1 && full.ends_with('/')) full.pop_back();
    return full;
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

// Why a short run failed, as the page shows it, with the tool's own line.
FailureText run_failure(const CapturedRun& run, const JobFiles& files) {
    if (!run.started) return {"无法启动 ffmpeg", run.error};
    if (run.timed_out) return {"用时过长", ""};
    ToolLog log;
    log.feed(run.err);
    log.finish();
    return explain_tool_failure(log.failure_lines(), files);
}

// Shows a merge whose parts are written first as one progress: the parts
// take the first half of the bar, the join the second. Texts of a stage are
// "ID:::current,total" in that stage's seconds; only the join's success
// text reaches the page.
class StagedProgress {
  public:
    StagedProgress(ProgressCallback out, int64_t total_seconds)
        : out_(std::move(out)), total_(std::max<int64_t>(total_seconds, 1)) {}

    // The callback of the stage that starts at `offset` seconds of the whole
    // and lasts `length`.
    ProgressCallback stage(int64_t offset, int64_t length, bool last) const {
        return [out = out_, offset, length, last, overall = 2 * total_](const std::string& text) {
            if (!out) return;
            size_t at = text.find(":::");
            std::string_view rest =
                at == std::string::npos ? "" : std::string_view(text).substr(at + 3);
            if (rest.starts_with("successful,")) {
                if (last) out(text);
                return;
            }
            size_t comma = rest.find(',');
            auto current = parse_unsigned(rest.substr(0, comma));
            if (comma == std::string_view::npos || !current) return;
            int64_t within = std::min<int64_t>(static_cast<int64_t>(*current), length);
            // Rounded part lengths may add up past the half: the parts never
            // show more than it, so the join never steps back.
            int64_t shown = std::min(offset + within, last ? overall : overall / 2);
            out(progress_message(text.substr(0, at), shown, overall));
        };
    }
    int64_t total() const { return total_; }

  private:
    ProgressCallback out_;
    int64_t total_;
};

int64_t whole_seconds(double seconds) {
    return std::max<int64_t>(1, static_cast<int64_t>(std::ceil(seconds)));
}

// The container the parts share: Matroska where they carry subtitles
// (written as SubRip, which it holds), else as part_container says for the
// result's picture and sound.
std::string parts_container(const MergePlan& plan, const MediaFacts& reference) {
    MediaFacts shape = reference;
    for (const MergeTrack& track : plan.tracks) {
        if (track.kind == StreamKind::subtitle) return "matroska";
        if (shape.audio) shape.audio->codec = track.codec;
    }
    return part_container(shape);
}

// Writes input `index` as a part of the merge, checked whole like any
// result: its picture, then its stream of each planned track, in the
// result's order; the picture re-encoded to match the first input where the
// plan says, the sound re-encoded where it does not fit the result, the
// rest copied.
Result<std::string> write_part(const Tool& tool, const MergedVideoData& input, size_t index,
                               const MergePlan& plan, const MediaFacts& reference,
                               const std::string& work_folder, ProgressCallback progress,
                               CancelScope* scope) {
    std::string container = parts_container(plan, reference);
    std::string part =
        join_path(work_folder, std::to_string(index) + (container == "mpegts" ? ".ts" : ".mkv"));
    std::vector<std::string> args = {"-hide_banner", "-nostdin", "-i",
                                     path_argument(input.filepath)};
    if (!plan.video_sources.empty()) {
        args.insert(args.end(), {"-map", plan.video_sources[index]});
        if (plan.files[index].convert) {
            auto matching = picture_arguments(reference);
            if (!matching) return fail("第一个文件的编码无法用来转换");
            args.insert(args.end(), matching->begin(), matching->end());
        } else {
            args.insert(args.end(), {"-c:v", "copy"});
        }
    }
    size_t sound_slot = 0;
    for (const MergeTrack& track : plan.tracks) {
        // With pictures, the join reads the sound from the files themselves.
        bool sound = track.kind == StreamKind::audio;
        if (sound && !plan.video_sources.empty()) continue;
        args.insert(args.end(), {"-map", track.sources[index]});
        if (!sound) continue;
        if (track.reencode[index]) {
            auto sound = sound_arguments(track, sound_slot);
            if (!sound) return fail("无法把声音转换为 " + track.codec);
            args.insert(args.end(), sound->begin(), sound->end());
        } else {
            args.insert(args.end(), {"-c:a:" + std::to_string(sound_slot), "copy"});
        }
        ++sound_slot;
    }
    args.insert(args.end(), {"-c:s", "srt", "-dn", "-map_chapters", "-1", "-f", container, part});
    RunOptions options;
    options.scope = scope;
    options.makes_result = false;
    Status run = run_ffmpeg(tool, "MergeVideo", args, std::move(progress), options);
    if (!run) return run.failure();
    return part;
}

// The start of the first input the tool describes: its "Duration: ...,
// start: 0.000000, bitrate: ..." line.
std::optional<double> described_start(const std::string& description) {
    size_t at = description.find(", start: ");
    if (at == std::string::npos) return std::nullopt;
    double value = 0;
    const char* from = description.data() + at + 9;
    auto [stop, error] = std::from_chars(from, description.data() + description.size(), value);
    if (error != std::errc() || stop == from) return std::nullopt;
    return value;
}

// Where a file's picture starts and ends in the file's own time line, and
// where the file starts (its earliest stream: what the concatenation counts
// the file's times from), from the packets of its first and last seconds.
struct PictureSpan {
    double start = 0;
    double end = 0;
    double file_start = 0;
};
Result<PictureSpan> picture_span(const Tool& tool, const std::string& path,
                                 const std::string& picture, CancelScope* scope) {
    const std::string file = path_argument(path);
    SpawnOptions options;
    options.scope = scope;
    auto packets = [&](std::vector<std::string> reading, const char* limit) {
        std::vector<std::string> args = {"-hide_banner", "-nostdin", "-copyts"};
        args.insert(args.end(), reading.begin(), reading.end());
        args.insert(args.end(), {"-map", picture, "-c", "copy"});
        if (limit != nullptr) args.insert(args.end(), {"-frames:v", limit});
        args.insert(args.end(), {"-f", "framecrc", "pipe:1"});
        return run_job_step(tool, args, options);
    };
    // The first packets in decoding order hold the earliest picture.
    CapturedRun head = packets({"-i", file}, "16");
    CapturedRun tail = packets({"-sseof", "-3", "-i", file}, nullptr);
    if (head.cancelled || tail.cancelled) return fail_cancelled();
    auto start = stream_ends_from_framecrc(head.out).video_start;
    auto end = stream_ends_from_framecrc(tail.out).video;
    std::optional<double> file_start = described_start(head.err);
    if (head.exit_status != 0 || tail.exit_status != 0 || !start || !end || !file_start ||
        *end <= *start)
        return fail("无法读取 " + to_utf8_lossy(file_name_of(path)) + " 画面的时间");
    return PictureSpan{*start, *end, std::min(*file_start, *start)};
}

std::string layout_of(int channels) {
    switch (channels) {
        case 1:
            return "mono";
        case 2:
            return "stereo";
        case 6:
            return "5.1";
        case 8:
            return "7.1";
    }
    return std::to_string(channels) + "c";
}

// The sound of a merge with pictures whose sound cannot be copied (it does
// not fit the result's, or its packets cannot hold a join, see
// kept_sound_packets), built once over the whole result. Copying every
// packet of each file's sound cannot join exactly: every file's sound
// carries its encoder's priming and its last block's padding, which an MP4
// track can skip at its start only, so a player hears each later file's
// sound late by those (some 40 ms). Here each file's sound is decoded (which drops its
// priming), padded or trimmed at its start to where its picture starts, cut
// or padded to exactly its picture's length, and the pieces are joined and
// encoded once: the sound follows every picture to the sample, at the cost
// of one encoding (lossless for a lossless codec).
struct SoundGraph {
    std::string filter;                // for -filter_complex
    std::vector<std::string> outputs;  // the labels, one per sound track
};
// `listed` are the spans of the files the concatenation reads, `sounds` of
// those the sound is read from (the same files, or the ones the parts were
// made of): each file's sound is taken from where its listed file's time
// begins, matched by the pictures' starts, for as long as the concatenation
// gives the file.
// The tool counts the concatenation's times from its earliest packet, which
// may be a sound's priming before the first picture: `shift` is how far
// that moves the pictures in the result, and the sound moves with them.
SoundGraph sound_graph(const MergePlan& plan, const std::vector<PictureSpan>& listed,
                       const std::vector<PictureSpan>& sounds, size_t first_input, double shift) {
    SoundGraph graph;
    size_t slot = 0;
    for (const MergeTrack& track : plan.tracks) {
        if (track.kind != StreamKind::audio) continue;
        const std::string rate = std::to_string(track.sample_rate);
        std::string pieces;
        for (size_t k = 0; k < listed.size(); ++k) {
            const std::string& source = track.sources[k];  // "0:N" or "0:a:0"
            // The tool counts each input's times from the input's start.
            double from =
                (sounds[k].start - sounds[k].file_start) - (listed[k].start - listed[k].file_start);
            double length = listed[k].end - listed[k].file_start;
            if (k == 0) {
                from -= shift;
                length += shift;
            }
            const std::string input =
                source == kSilence ? "" : std::to_string(first_input + k) + source.substr(1);
            auto samples = [&](double seconds) {
                return std::to_string(
                    std::llround(seconds * static_cast<double>(track.sample_rate)));
            };
            const std::string label = "s" + std::to_string(slot) + "p" + std::to_string(k);
            const std::string format =
                "aformat=sample_fmts=fltp:channel_layouts=" + layout_of(track.channels);
            const std::string cut =
                ",atrim=end_sample=" + samples(length) + ",asetpts=N/SR/TB[" + label + "];";
            if (source == kSilence) {
                // A file without sound: silence of the track's kind, as long.
                graph.filter +=
                    "anullsrc=r=" + rate + ":cl=" + layout_of(track.channels) + "," + format + cut;
            } else {
                graph.filter += "[" + input + "]aresample=" + rate +
                                ":async=1:min_hard_comp=0.002:first_pts=" + samples(from) + "," +
                                format + ",apad" + cut;
            }
            pieces += "[" + label + "]";
        }
        const std::string out = "s" + std::to_string(slot);
        graph.filter +=
            pieces + "concat=n=" + std::to_string(listed.size()) + ":v=0:a=1[" + out + "];";
        graph.outputs.push_back("[" + out + "]");
        ++slot;
    }
    if (!graph.filter.empty()) graph.filter.pop_back();
    return graph;
}

// Whether the sound of a merge with pictures can be copied: each track's
// sound in every file fits the result's as it is and sits where the first
// file's does (the concatenation takes the first file's streams), in a
// codec whose every packet plays one whole frame, from MP4 files (which time
// each packet where it plays: priming before 0; Matroska and others time the
// priming at 0 and leave it to the decoder to skip).
bool sound_copies(const MergePlan& plan, const MediaFacts& reference) {
    if (!reference.container.starts_with("mov,mp4")) return false;
    for (const MergeTrack& track : plan.tracks) {
        if (track.kind != StreamKind::audio) continue;
        bool framed = track.codec == "aac" || track.codec == "mp3" || track.codec == "ac3" ||
                      track.codec == "eac3";
        if (!framed) return false;
        for (size_t k = 0; k < track.sources.size(); ++k)
            if (track.reencode[k] || track.sources[k] != track.sources.front()) return false;
    }
    return true;
}

// A file's picture span and the packets of each of its sound tracks (the
// listing's streams after the picture, in the tracks' order), read in one
// pass over the file's packets.
struct FilePackets {
    PictureSpan picture;
    std::vector<std::vector<ListedPacket>> sound;
};
Result<FilePackets> file_packets(const Tool& tool, const std::string& path,
                                 const std::string& picture, const std::vector<std::string>& sounds,
                                 CancelScope* scope) {
    std::vector<std::string> args = {"-hide_banner",      "-nostdin", "-copyts", "-i",
                                     path_argument(path), "-map",     picture};
    for (const std::string& source : sounds) args.insert(args.end(), {"-map", source});
    args.insert(args.end(), {"-c", "copy", "-f", "framecrc", "pipe:1"});
    SpawnOptions options;
    options.scope = scope;
    CapturedRun run = run_job_step(tool, args, options);
    if (run.cancelled) return fail_cancelled();
    auto streams = packets_from_framecrc(run.out);
    std::optional<double> start, end;
    for (const ListedPacket& packet : streams[0].packets) {
        if (!start || packet.time < *start) start = packet.time;
        if (!end || packet.time + packet.length > *end) end = packet.time + packet.length;
    }
    std::optional<double> file_start = described_start(run.err);
    if (run.exit_status != 0 || !start || !end || !file_start || *end <= *start)
        return fail("无法读取 " + to_utf8_lossy(file_name_of(path)) + " 画面和声音的时间");
    FilePackets read{{*start, *end, std::min(*file_start, *start)}, {}};
    for (size_t t = 0; t < sounds.size(); ++t)
        read.sound.push_back(std::move(streams[static_cast<int>(t + 1)].packets));
    return read;
}

// Whether the join of a merge with pictures lays its sound under each
// picture: when the plan has both.
bool timed_join(const MergePlan& plan) {
    return !plan.video_sources.empty() &&
           std::any_of(plan.tracks.begin(), plan.tracks.end(),
                       [](const MergeTrack& track) { return track.kind == StreamKind::audio; });
}

// The first file's stream of each sound track of the result.
std::vector<std::string> first_sound_sources(const MergePlan& plan) {
    std::vector<std::string> sounds;
    for (const MergeTrack& track : plan.tracks)
        if (track.kind == StreamKind::audio) sounds.push_back(track.sources.front());
    return sounds;
}

// For each sound track of the result, the noise filter's drop expression
// that keeps each file's packets as kept_sound_packets chooses ("" keeps
// all); nullopt when some join cannot be held so and the sound is encoded.
std::optional<std::vector<std::string>> copied_sound(const std::vector<FilePackets>& files) {
    std::vector<FileTimes> times;
    for (const FilePackets& read : files)
        times.push_back({read.picture.start, read.picture.end, read.picture.file_start});
    std::vector<std::string> expressions;
    for (size_t t = 0; !files.empty() && t < files.front().sound.size(); ++t) {
        std::vector<std::vector<ListedPacket>> track;
        std::vector<size_t> counts;
        for (const FilePackets& read : files) {
            track.push_back(read.sound[t]);
            counts.push_back(read.sound[t].size());
        }
        auto kept = kept_sound_packets(track, times);
        if (!kept) return std::nullopt;
        expressions.push_back(dropped_packets_expression(counts, *kept));
    }
    return expressions;
}

// The output arguments of the join: each stream of the result taken from the
// concatenation (the first file's streams, or the parts' in order) and
// copied, or from the sound graph and encoded; with the first file's
// languages, titles and marks.
Result<std::vector<std::string>> join_arguments(const MergedVideo& checked, bool chapters_input,
                                                const SoundGraph& graph,
                                                const std::vector<std::string>& sound_drops) {
    const MergePlan& plan = checked.plan;
    std::vector<std::string> args;
    if (!graph.filter.empty()) args.insert(args.end(), {"-filter_complex", graph.filter});
    size_t place = 0;
    auto source = [&](const std::string& direct) {
        return checked.as_parts ? "0:" + std::to_string(place++) : direct;
    };
    if (!plan.video_sources.empty())
        args.insert(args.end(), {"-map", source(plan.video_sources.front())});
    size_t graphed = 0;
    for (const MergeTrack& track : plan.tracks) {
        bool from_graph = track.kind == StreamKind::audio && !graph.outputs.empty();
        args.insert(args.end(), {"-map", from_graph ? graph.outputs[graphed++]
                                                    : source(track.sources.front())});
    }
    args.insert(args.end(), {"-c", "copy", "-c:s", "mov_text"});
    size_t sound = 0, subtitle = 0;
    for (const MergeTrack& track : plan.tracks) {
        bool is_sound = track.kind == StreamKind::audio;
        if (is_sound && !graph.outputs.empty()) {
            auto encoding = sound_arguments(track, sound);
            if (!encoding) return fail("无法把声音转换为 " + track.codec);
            args.insert(args.end(), encoding->begin(), encoding->end());
        }
        // A copied FLAC stream keeps the first part's header, which counts
        // that part's samples only; encoding it again costs nothing (lossless).
        if (is_sound && track.codec == "flac")
            args.insert(args.end(), {"-c:a:" + std::to_string(sound), "flac"});
        // Copied sound keeps only the packets that hold it under the pictures.
        if (is_sound && sound < sound_drops.size() && !sound_drops[sound].empty())
            args.insert(args.end(),
                        {"-bsf:a:" + std::to_string(sound), "noise=drop=" + sound_drops[sound]});
        std::string at =
            (is_sound ? ":a:" : ":s:") + std::to_string(is_sound ? sound++ : subtitle++);
        if (!track.language.empty())
            args.insert(args.end(), {"-metadata:s" + at, "language=" + track.language});
        if (!track.title.empty())
            args.insert(args.end(), {"-metadata:s" + at, "title=" + track.title});
        std::string marks = track.is_default ? "default" : "";
        if (track.forced) marks += marks.empty() ? "forced" : "+forced";
        args.insert(args.end(), {"-disposition" + at, marks.empty() ? "0" : marks});
    }
    if (chapters_input)
        args.insert(args.end(), {"-map_chapters", "1"});
    else
        args.insert(args.end(), {"-map_chapters", "-1"});
    args.insert(args.end(), {"-f", plan.format});
    return args;
}

// Writes the list file into the work folder. The names are absolute, so the
// list's own place does not matter to the tool.
Result<std::string> write_list_file(const std::vector<MergedVideoData>& inputs,
                                    const std::string& work_folder,
                                    const std::vector<PictureSpan>& pictures) {
    std::string path = join_path(work_folder, "merge.txt");
    Descriptor list = create_new_file(path, 0600);
    if (!list.valid()) return fail(std::strerror(errno));
    for (size_t k = 0; k < inputs.size(); ++k) {
        std::string listed = inputs[k].filepath;
        // The list holds one input a line: a name with a line break is listed
        // as a link to it in the work folder, so that no part of the name can
        // read as an entry of its own.
        if (listed.find_first_of("\r\n") != std::string::npos) {
            listed = join_path(work_folder, "input-" + std::to_string(k));
            if (symlink(absolute_path(inputs[k].filepath).c_str(), listed.c_str()) != 0)
                return fail(std::strerror(errno));
        }
        std::string line = concat_list_line(listed);
        print_out("Merging video:" + line);
        // Each file lasts until its picture ends, to the tick: the next
        // one's picture starts there. (An in-point would make the tool seek,
        // and a part seeked into may lose its picture's parameters.)
        if (k < pictures.size()) {
            char timing[48];
            std::snprintf(timing, sizeof timing, "duration %.6f\n",
                          pictures[k].end - pictures[k].file_start);
            line += timing;
        }
        if (!list.write_all(line)) return fail(std::strerror(errno));
    }
    return path;
}

// Slack of the joined length: a frame per joint (the joints meet at frame
// and sound-block boundaries) and a little for the sound's last block.
constexpr double kLengthSlack = 0.1;
constexpr double kStreamsApart = 0.2;

// Reads the joined file's last seconds and a second around every joint: the
// streams must end together, the whole must last what the parts did, and
// every joint must decode.
Status verify_merged(const Tool& tool, const std::string& path,
                     const std::vector<MergedVideoData>& parts, const MediaFacts& reference,
                     CancelScope* scope) {
    const std::string file = path_argument(path);
    std::vector<std::string> args = {"-hide_banner", "-nostdin", "-xerror", "-copyts",
                                     "-sseof",       "-3",       "-i",      file};
    double joint = 0;
    std::vector<double> joints;
    for (size_t k = 0; k + 1 < parts.size(); ++k) {
        joint += parts[k].seconds;
        joints.push_back(joint);
        args.insert(args.end(),
                    {"-ss", seconds_text(std::max(0.0, joint - 0.5)), "-t", "1", "-i", file});
    }
    args.insert(args.end(),
                {"-map", "0:v:0?", "-map", "0:a:0?", "-c", "copy", "-f", "framecrc", "pipe:1"});
    for (size_t k = 0; k < joints.size(); ++k) {
        std::string input = std::to_string(k + 1);
        args.insert(args.end(),
                    {"-map", input + ":v:0?", "-map", input + ":a:0?", "-f", "null", "-"});
    }
    SpawnOptions options;
    options.scope = scope;
    CapturedRun run = run_job_step(tool, args, options);
    if (run.cancelled) return fail_cancelled();
    if (!run.started || run.timed_out || run.exit_status != 0) {
        FailureText text = run_failure(run, JobFiles{{path}, "", {}});
        bool ran = run.started && !run.timed_out;
        return fail_as(text.kind, (ran ? "合并结果无法解码：" : "无法检查合并结果：") + text.reason,
                       text.detail);
    }

    StreamEnds ends = stream_ends_from_framecrc(run.out);
    if (reference.video && !ends.video) return fail("合并结果没有画面");
    if (reference.audio && !ends.audio) return fail("合并结果没有声音");
    if (ends.video && ends.audio && std::fabs(*ends.video - *ends.audio) > kStreamsApart)
        return fail("合并结果的画面和声音长度不一致（画面 " + seconds_text(*ends.video) +
                    " 秒，声音 " + seconds_text(*ends.audio) + " 秒）");
    double expected = 0;
    for (const auto& part : parts) expected += part.seconds;
    double frame = reference.video && reference.video->frame_rate > 0
                       ? 1.0 / reference.video->frame_rate
                       : 0.05;
    double length = std::max(ends.video.value_or(0), ends.audio.value_or(0));
    if (std::fabs(length - expected) > frame * static_cast<double>(joints.size()) + kLengthSlack)
        return fail("合并结果长度不对（" + seconds_text(length) + " 秒，应为 " +
                    seconds_text(expected) + " 秒）");
    return done();
}

// Whether a merge that the plan calls lossless lays its pictures losslessly
// but encodes its sound once all the same, as merge_video will: the files are
// first rewritten as parts, their sound cannot be copied as it is
// (sound_copies), or some joint cannot be held by the packets (copied_sound).
// A file whose sound is converted anyway is told by the plan already.
bool sound_encoded_once(const Tool& tool, const std::vector<std::string>& paths,
                        const MergePlan& plan, const MediaFacts& reference) {
    if (plan.route != MergeRoute::lossless || !timed_join(plan)) return false;
    // A file whose sound is converted, or that gets silence, has told it already.
    if (std::any_of(plan.files.begin(), plan.files.end(),
                    [](const MergeFilePlan& file) { return file.sound || file.silence; }))
        return false;
    if (!plan.direct || !sound_copies(plan, reference)) return true;
    std::vector<FilePackets> listed;
    for (size_t k = 0; k < paths.size(); ++k) {
        auto read =
            file_packets(tool, paths[k], plan.video_sources[k], first_sound_sources(plan), nullptr);
        if (!read) return false;  // the merge says why it cannot read the file
        listed.push_back(std::move(*read));
    }
    return !copied_sound(listed);
}

std::vector<std::string> names_of(const std::vector<std::string>& paths) {
    std::vector<std::string> names;
    for (const auto& path : paths) names.push_back(to_utf8_lossy(file_name_of(path)));
    return names;
}

}  // namespace

std::string concat_list_line(const std::string& path) {
    std::string line = "file '";
    for (char c : path) {
        if (c == '\'')
            line += "'\\''";
        else
            line += c;
    }
    return line + "'\n";
}

std::string merged_output_path(const std::string& first_input, const std::string& dir,
                               const std::string& extension) {
    std::string name =
        to_utf8_lossy(file_stem_of(first_input)) + "_合并_" + today_yyyymmdd() + extension;
    // "./" is the settings' default: it means beside the first file, never
    // the program's own working folder.
    std::string trimmed(trim_blanks(dir));
    std::string folder = trimmed.empty() || trimmed == "." || trimmed == "./"
                             ? parent_of(absolute_path(first_input))
                             : absolute_path(trimmed);
    return join_path(folder, name);
}

Result<MergedVideo> MergedVideo::from_json(const std::string& text) {
    try {
        auto json = nlohmann::json::parse(text);
        MergedVideo request;
        request.dir = name_of_text(json.at("dir").get<std::string>());
        request.convert = json.value("convert", false);
        for (const auto& item : json.at("file")) {
            request.file.push_back({item.at("id").get<std::string>(),
                                    name_of_text(item.at("filepath").get<std::string>())});
        }
        return request;
    } catch (const nlohmann::json::exception& error) {
        return fail(error.what());
    }
}

std::string MergedVideo::output_path(const std::string& extension) const {
    return merged_output_path(file.empty() ? std::string() : file.front().filepath, dir, extension);
}

StreamPlan merged_stream_plan(const MergedVideo& checked) {
    StreamPlan expected;
    if (!checked.plan.video_sources.empty() && checked.reference.video)
        expected.streams.push_back(
            {StreamKind::video, checked.reference.video->codec, "", 0, 0, 0});
    for (const MergeTrack& track : checked.plan.tracks)
        expected.streams.push_back({track.kind, track.codec, track.language, 0, 0, 0});
    expected.chapters = checked.chapters.size();
    return expected;
}

std::string chapters_metadata(const std::vector<ChapterFacts>& chapters) {
    // The metadata format escapes "=", ";", "#", "\\" and line breaks.
    auto escaped = [](const std::string& value) {
        std::string out;
        for (char c : value) {
            if (c == '=' || c == ';' || c == '#' || c == '\\' || c == '\n') out += '\\';
            out += c;
        }
        return out;
    };
    auto millis = [](double seconds) { return std::to_string(std::llround(seconds * 1000)); };
    std::string text = ";FFMETADATA1\n";
    for (const ChapterFacts& chapter : chapters) {
        text += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + millis(chapter.start) +
                "\nEND=" + millis(chapter.end) + "\n";
        if (!chapter.title.empty()) text += "title=" + escaped(chapter.title) + "\n";
    }
    return text;
}

MergeCheck check_merge(const Tool& tool, const std::vector<std::string>& paths,
                       const std::string& dir) {
    MergeCheck check;
    std::vector<std::string> full;
    for (const auto& path : paths) full.push_back(absolute_path(path));
    check.facts = describe_media(tool, full);
    auto names = names_of(full);
    std::vector<MediaFacts> readable;
    std::vector<MergeFinding> unreadable;
    for (size_t k = 0; k < full.size(); ++k) {
        if (check.facts[k]) {
            readable.push_back(*check.facts[k]);
            continue;
        }
        auto finding = MergeFinding::of("unreadable");
        finding.file = names[k];
        finding.reason = check.facts[k].error();
        unreadable.push_back(std::move(finding));
    }
    if (unreadable.empty()) {
        check.plan = plan_merge(readable, names);
        if (!readable.empty() && sound_encoded_once(tool, full, check.plan, readable.front()))
            note_sound_encoded(check.plan);
    } else {
        check.plan.route = MergeRoute::impossible;
        check.plan.files.resize(full.size());
        check.plan.findings = std::move(unreadable);
        check.plan.summary = merge_summary(check.plan);
    }
    if (!full.empty()) check.output = merged_output_path(full.front(), dir, check.plan.extension);
    return check;
}

namespace {

using Kind = MergeCheckError::Kind;

// The request with its inputs written in full: the list file lives in the
// work folder, where relative names would point elsewhere.
MergedVideo with_full_paths(const MergedVideo& asked) {
    MergedVideo request;
    request.dir = asked.dir;
    request.convert = asked.convert;
    for (const auto& input : asked.file)
        request.file.push_back({input.id, absolute_path(input.filepath)});
    return request;
}

std::vector<std::string> paths_of(const std::vector<MergedVideoData>& inputs) {
    std::vector<std::string> paths;
    for (const auto& input : inputs) paths.push_back(input.filepath);
    return paths;
}

// The facts of every input, each input's length noted in `inputs`; the first
// input that cannot be read, or has no length, refuses the merge.
std::variant<std::vector<MediaFacts>, MergeCheckError> read_inputs(
    const Tool& tool, std::vector<MergedVideoData>& inputs, const std::vector<std::string>& names) {
    const std::vector<std::string> paths = paths_of(inputs);
    auto facts = describe_media(tool, paths);
    std::vector<MediaFacts> readable;
    for (size_t k = 0; k < paths.size(); ++k) {
        if (!facts[k]) {
            // The reason names the file when it knows which one it is about.
            const std::string& why = facts[k].error();
            bool named = why.find(names[k]) != std::string::npos;
            return MergeCheckError{
                Kind::unreadable_input, why,
                "合并失败，" + (named ? why : "无法读取 " + names[k] + "：" + why)};
        }
        if (!facts[k]->duration || *facts[k]->duration <= 0)
            return MergeCheckError{Kind::unreadable_input, "No duration: " + paths[k],
                                   "合并失败，无法读取视频时长：" + names[k]};
        const MediaFacts& f = *facts[k];
        print_out("Checking Video: " + quoted_form(paths[k]) + " " +
                  std::to_string(f.video ? f.video->width : 0) + "x" +
                  std::to_string(f.video ? f.video->height : 0) +
                  " duration:" + std::to_string(static_cast<int64_t>(*f.duration)));
        inputs[k].seconds = *f.duration;
        readable.push_back(f);
    }
    return readable;
}

// Why a merge of this plan cannot start: the files cannot be joined, or
// they must be converted and the user did not agree.
std::optional<MergeCheckError> refusal(const MergePlan& plan, bool convert) {
    if (plan.route == MergeRoute::impossible)
        return MergeCheckError{Kind::unreadable_input, plan.summary, "合并失败，" + plan.summary};
    if (plan.route == MergeRoute::convert && !convert)
        return MergeCheckError{Kind::not_agreed, plan.summary,
                               "合并失败，" + plan.summary + "。请选择“转换后合并”"};
    return std::nullopt;
}

// Each file's chapters, moved by the length of the files before it.
std::vector<ChapterFacts> moved_chapters(const std::vector<MediaFacts>& files,
                                         const std::vector<MergedVideoData>& inputs) {
    std::vector<ChapterFacts> chapters;
    double offset = 0;
    for (size_t k = 0; k < files.size(); ++k) {
        for (ChapterFacts chapter : files[k].chapters) {
            chapter.start += offset;
            chapter.end += offset;
            chapters.push_back(std::move(chapter));
        }
        offset += inputs[k].seconds;
    }
    return chapters;
}

// The checked request with every input written as a part (write_part) in
// the work folder; writing them reports the first half of the progress.
std::variant<MergedVideo, MergeCheckError> written_parts(
    const Tool& tool, const MergedVideo& request, const std::vector<std::string>& names,
    const std::string& work_folder, ProgressCallback progress, CancelScope* scope) {
    const MergePlan& plan = request.plan;
    MergedVideo parts = request;
    parts.file.clear();
    parts.as_parts = true;
    double total = 0;
    for (const auto& input : request.file) total += input.seconds;
    parts.staged_seconds = whole_seconds(total);
    StagedProgress staged(std::move(progress), parts.staged_seconds);
    int64_t offset = 0;
    for (size_t k = 0; k < request.file.size(); ++k) {
        const auto& input = request.file[k];
        int64_t length = whole_seconds(input.seconds);
        auto part = write_part(tool, input, k, plan, request.reference, work_folder,
                               staged.stage(offset, length, false), scope);
        offset += length;
        if (part.cancelled())
            return MergeCheckError{Kind::cancelled, kCancelledMessage, kCancelledMessage};
        if (!part)
            return MergeCheckError{Kind::conversion_failed, part.error(),
                                   "合并失败，无法转换 " + names[k] + "：" + part.error()};
        parts.file.push_back({input.id, *part, input.seconds});
    }
    return parts;
}

// The parts must match one another, or the join would play wrong: each is
// read again (its length noted) and planned as lossless with sound that fits.
std::optional<MergeCheckError> check_parts(const Tool& tool, MergedVideo& parts,
                                           const std::vector<std::string>& names) {
    auto part_facts = describe_media(tool, paths_of(parts.file));
    std::vector<MediaFacts> described;
    for (size_t k = 0; k < part_facts.size(); ++k) {
        if (!part_facts[k] || !part_facts[k]->duration)
            return MergeCheckError{Kind::conversion_failed, part_facts[k].error(),
                                   "合并失败，转换后的 " + names[k] + " 无法读取"};
        parts.file[k].seconds = *part_facts[k]->duration;
        described.push_back(*part_facts[k]);
    }
    MergePlan after = plan_merge(described, names);
    bool sound_fits = std::none_of(after.files.begin(), after.files.end(),
                                   [](const MergeFilePlan& file) { return file.sound; });
    if (after.route != MergeRoute::lossless || !sound_fits)
        return MergeCheckError{Kind::conversion_failed, after.summary,
                               "合并失败，转换后仍不一致：" + after.summary};
    return std::nullopt;
}

}  // namespace

std::variant<MergedVideo, MergeCheckError> MergedVideo::check(const Tool& tool,
                                                              const std::string& work_folder,
                                                              ProgressCallback progress,
                                                              CancelScope* scope) const {
    MergedVideo request = with_full_paths(*this);
    const std::vector<std::string> names = names_of(paths_of(request.file));
    auto facts = read_inputs(tool, request.file, names);
    if (auto* problem = std::get_if<MergeCheckError>(&facts)) return *problem;
    const auto& readable = std::get<std::vector<MediaFacts>>(facts);
    request.reference = readable.front();
    request.plan = plan_merge(readable, names);
    if (auto problem = refusal(request.plan, convert)) return *problem;
    if (request.plan.chapters) request.chapters = moved_chapters(readable, request.file);
    request.originals = request.file;
    if (request.plan.direct) return request;

    auto parts = written_parts(tool, request, names, work_folder, std::move(progress), scope);
    if (auto* problem = std::get_if<MergeCheckError>(&parts)) return *problem;
    if (auto problem = check_parts(tool, std::get<MergedVideo>(parts), names)) return *problem;
    return parts;
}

Status MergedVideo::merge_video(const Tool& tool, const std::string& work_folder,
                                const std::string& output, ProgressCallback callback,
                                CancelScope* scope,
                                std::function<void(const std::string&)> result_named) const {
    print_out("Merging video：" + debug_form(file));
    if (file.empty()) return fail("合并失败，没有要合并的视频");
    // With pictures, each file's picture is placed to the tick and its sound
    // kept under it (copied, see kept_sound_packets, or see sound_graph).
    bool timed = timed_join(plan);
    const std::vector<MergedVideoData>& sound_files = originals.empty() ? file : originals;
    std::vector<PictureSpan> pictures, sound_pictures;
    // Sound that fits is copied, each file's packets chosen to stay under its
    // picture; otherwise it is decoded and encoded once (sound_graph).
    std::vector<std::string> sound_drops;
    bool sound_copied = false;
    if (timed && !as_parts && sound_copies(plan, reference)) {
        std::vector<std::string> sounds = first_sound_sources(plan);
        std::vector<FilePackets> listed;
        for (size_t k = 0; k < file.size(); ++k) {
            auto read = file_packets(tool, file[k].filepath, plan.video_sources[k], sounds, scope);
            if (read.cancelled()) return fail_cancelled();
            if (!read) return fail(read, "合并失败，" + read.error());
            pictures.push_back(read->picture);
            listed.push_back(std::move(*read));
        }
        if (auto drops = copied_sound(listed)) {
            sound_drops = std::move(*drops);
            sound_copied = true;
        }
        sound_pictures = pictures;
    }
    for (size_t k = 0; timed && pictures.size() < file.size(); ++k) {
        auto span = picture_span(tool, file[k].filepath,
                                 as_parts ? std::string("0:0") : plan.video_sources[k], scope);
        auto sound_span =
            as_parts ? picture_span(tool, sound_files[k].filepath, plan.video_sources[k], scope)
                     : span;
        for (const auto* read : {&span, &sound_span}) {
            if (read->cancelled()) return fail_cancelled();
            if (!*read) return fail(*read, "合并失败，" + read->error());
        }
        pictures.push_back(*span);
        sound_pictures.push_back(*sound_span);
    }
    auto list_path = write_list_file(file, work_folder, pictures);
    if (!list_path) {
        // Told the way the tool tells a folder it cannot write into.
        JobFiles files;
        files.output = output;
        FailureText text = explain_path_failure(parent_of(output), list_path.error(), files);
        return fail_as(text.kind, "合并失败，" + text.reason, text.detail);
    }

    std::vector<std::string> args = {"-f", "concat", "-safe", "0", "-i", *list_path};
    if (!chapters.empty()) {
        std::string chapters_path = join_path(work_folder, "chapters.txt");
        Descriptor text = create_new_file(chapters_path, 0600);
        if (!text.valid() || !text.write_all(chapters_metadata(chapters)))
            return fail("合并失败，无法写入章节：" + std::string(std::strerror(errno)));
        args.insert(args.end(), {"-f", "ffmetadata", "-i", chapters_path});
    }
    SoundGraph graph;
    if (timed && !sound_copied) {
        size_t first_sound_input = chapters.empty() ? 1 : 2;
        for (const auto& input : sound_files)
            args.insert(args.end(), {"-i", path_argument(input.filepath)});
        SpawnOptions reading;
        reading.scope = scope;
        CapturedRun described = run_job_step(
            tool, {"-hide_banner", "-nostdin", "-f", "concat", "-safe", "0", "-i", *list_path},
            reading);
        if (described.cancelled) return fail_cancelled();
        double shift = -described_start(described.err).value_or(0);
        graph = sound_graph(plan, pictures, sound_pictures, first_sound_input, shift);
    }
    auto joined = join_arguments(*this, !chapters.empty(), graph, sound_drops);
    if (!joined) return fail(joined, "合并失败，" + joined.error());
    args.insert(args.end(), joined->begin(), joined->end());
    args.insert(args.end(), {"-progress", "pipe:1", output});
    RunOptions options;
    options.streams = merged_stream_plan(*this);
    options.scope = scope;
    options.length_from_arguments = false;
    options.result_named = std::move(result_named);
    // The concat input reports no useful length of its own: the sum of the
    // inputs' is what the result must show.
    double total = 0;
    for (const auto& input : file) total += input.seconds;
    int64_t whole = static_cast<int64_t>(total);
    if (whole > 0) options.expected_seconds = options.known_total = whole;
    options.verify = [&](const std::string& written) {
        return verify_merged(tool, written, file, reference, scope);
    };
    if (staged_seconds > 0) {
        // The parts took the first half of the bar; the join takes the rest.
        StagedProgress stages(std::move(callback), staged_seconds);
        callback = stages.stage(stages.total(), stages.total(), true);
    }
    auto run = run_ffmpeg(tool, "MergeVideo", args, std::move(callback), options);
    if (run.cancelled()) return run;
    if (!run) return fail(run, "合并失败：" + run.error(), run.detail());
    return done();
}

Result<std::unique_ptr<WorkFolder>> merge_work_folder(const MergedVideo& request) {
    return WorkFolder::create(parent_of(request.output_path()), ".merge");
}

std::map<int, ListedStream> packets_from_framecrc(std::string_view text) {
    std::map<int, ListedStream> streams;
    auto number = [](std::string_view s) -> std::optional<int64_t> {
        s = s.substr(std::min(s.find_first_not_of(' '), s.size()));
        int64_t value = 0;
        auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
        if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
        return value;
    };
    for (std::string_view line : split_lines(text)) {
        if (line.starts_with("#tb ") || line.starts_with("#media_type ")) {
            size_t space = line.find(' ');
            size_t colon = line.find(": ");
            if (colon == std::string_view::npos) continue;
            auto index = number(line.substr(space + 1, colon - space - 1));
            if (!index) continue;
            std::string_view value = line.substr(colon + 2);
            if (line.starts_with("#media_type ")) {
                streams[static_cast<int>(*index)].type = std::string(value);
                continue;
            }
            size_t slash = value.find('/');
            auto num = number(value.substr(0, slash));
            auto den =
                slash == std::string_view::npos ? std::nullopt : number(value.substr(slash + 1));
            if (num && den && *den != 0)
                streams[static_cast<int>(*index)].time_base =
                    static_cast<double>(*num) / static_cast<double>(*den);
            continue;
        }
        if (line.starts_with('#')) continue;
        auto fields = split_top_level(line);
        if (fields.size() < 4) continue;
        auto index = number(fields[0]);
        auto pts = number(fields[2]);
        auto duration = number(fields[3]);
        if (!index || !pts || !duration) continue;
        ListedStream& stream = streams[static_cast<int>(*index)];
        stream.packets.push_back({static_cast<double>(*pts) * stream.time_base,
                                  static_cast<double>(*duration) * stream.time_base});
    }
    return streams;
}

StreamEnds stream_ends_from_framecrc(std::string_view text) {
    StreamEnds ends;
    for (const auto& [index, stream] : packets_from_framecrc(text)) {
        std::optional<double> start, end;
        for (const ListedPacket& packet : stream.packets) {
            if (!end || packet.time + packet.length > *end) end = packet.time + packet.length;
            if (!start || packet.time < *start) start = packet.time;
        }
        if (stream.type == "video" && !ends.video) {
            ends.video = end;
            ends.video_start = start;
        }
        if (stream.type == "audio" && !ends.audio) ends.audio = end;
    }
    return ends;
}

std::optional<std::vector<std::pair<size_t, size_t>>> kept_sound_packets(
    const std::vector<std::vector<ListedPacket>>& files, const std::vector<FileTimes>& pictures) {
    std::vector<std::pair<size_t, size_t>> kept;
    double offset = 0;  // where the concatenation places the file's start
    double heard = 0;   // where the next kept packet is played
    for (size_t k = 0; k < files.size() && k < pictures.size(); ++k) {
        const std::vector<ListedPacket>& packets = files[k];
        if (packets.empty()) return std::nullopt;
        double frame = 0;
        for (const ListedPacket& packet : packets) frame = std::max(frame, packet.length);
        auto placed = [&](size_t at) { return offset + packets[at].time - pictures[k].file_start; };
        size_t first = 0;
        if (k == 0) {
            heard = placed(0);  // the result's own start: the first file plays as it is
        } else {
            while (first + 1 < packets.size() &&
                   std::fabs(heard - placed(first + 1)) < std::fabs(heard - placed(first)))
                ++first;
            if (std::fabs(heard - placed(first)) > frame / 2) return std::nullopt;
        }
        double next = offset + pictures[k].picture_end - pictures[k].file_start;
        bool last = k + 1 == files.size();
        size_t end = first;
        while (end < packets.size() && (last || heard + frame <= next + frame / 2)) {
            heard += frame;
            ++end;
        }
        if (end == first) return std::nullopt;
        kept.push_back({first, end});
        offset = next;
    }
    return kept;
}

std::string dropped_packets_expression(const std::vector<size_t>& counts,
                                       const std::vector<std::pair<size_t, size_t>>& kept) {
    std::string expression;
    // Inclusive ranges; the commas escaped from the filter list's own parser.
    auto drop = [&](size_t from, size_t to) {
        if (from >= to) return;
        expression += (expression.empty() ? "" : "+") + std::string("between(n\\,") +
                      std::to_string(from) + "\\," + std::to_string(to - 1) + ")";
    };
    size_t base = 0;
    for (size_t k = 0; k < counts.size() && k < kept.size(); ++k) {
        drop(base, base + kept[k].first);
        drop(base + kept[k].second, base + counts[k]);
        base += counts[k];
    }
    return expression;
}
