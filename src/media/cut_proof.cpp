/*
 * Proves a finished cut by measuring its packets and comparing its first picture with the source's
 * pictures around the promised start. The source's pictures are written to a work folder first;
 * reading the result then picks them up there and joins them behind its own first picture. The
 * verdict needs only that reading and the promise, with no further tool run. Writer and judge must
 * agree on the order of the pictures and on whether one before the start exists, so both ask the
 * same helper.
 */
#include "media/cut_proof.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/text.h"
#include "media/cut_plan.h"
#include "media/ffmpeg.h"
#include "media/key_frames.h"
#include "media/path_parts.h"
#include "platform/small_file.h"
#include "platform/work_files.h"

namespace {

// Both first pictures are compared at this size, in grey.
constexpr int kCompareWidth = 160;
constexpr int kCompareHeight = 120;
// The packet listing of a cut several hours long stays well below this.
constexpr size_t kLargestListing = size_t{1} << 30;

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// A time for "-ss" a little before the picture that starts at `seconds`, so
// that a rounding of its printed form can never skip that picture.
std::string seek_before(double seconds, double frame) {
    // The step back stays under one frame, so the picture before is not let in. At 0.04 s a frame,
    // a picture at 2.0 is sought from 1.999000; the quarter frame counts only for frames shorter
    // than 0.004 s.
    double before = seconds - std::min(frame / 4, 0.001);
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", std::max(0.0, before));
    return text;
}

// Measures from the earliest start to the latest end, since packets may be stored out of display
// order: starts 0, 3, 1, 2 of duration 1 give 4, though the last packet ends at 3. Gaps count
// towards the length. An absent stream, or one with every packet discarded, has no length.
std::optional<double> length_of(const PacketStream& stream) {
    if (!stream.present()) return std::nullopt;
    std::optional<int64_t> first, end;
    for (const auto& p : stream.packets) {
        if (p.discard) continue;
        if (!first || p.pts < *first) first = p.pts;
        if (!end || p.pts + p.duration > *end) end = p.pts + p.duration;
    }
    if (!first) return std::nullopt;
    return stream.seconds(*end - *first);
}

// Grey takes one byte a pixel, so a picture is 160 * 120 = 19200 bytes.
constexpr size_t kGreyPicture = static_cast<size_t>(kCompareWidth) * kCompareHeight;

// Whether the source has a picture before the start to compare with.
bool has_picture_before(const CutPromise& promise) {
    return promise.start >= promise.first + promise.frame && promise.frame > 0;
}

// The grey size of the compared pictures, as the scale filter takes it.
std::string compare_size() {
    return std::to_string(kCompareWidth) + ":" + std::to_string(kCompareHeight);
}

// The further outputs of the result's reading (which opens the result as
// inputs 0 to 2, input 1 being its first second): the listing of its packets
// and its first picture, grey and small.
std::vector<std::string> proof_arguments(const std::string& listing, const std::string& first) {
    // The "?" lets a result without sound be listed too, and copying keeps the listing about the
    // stored packets rather than decoded ones.
    return {"-map",
            "0:v:0",
            "-map",
            "0:a:0?",
            "-c",
            "copy",
            "-f",
            "framecrc",
            path_argument(listing),
            "-map",
            "1:v:0",
            "-vf",
            "scale=" + compare_size() + ",format=gray",
            "-frames:v",
            "1",
            "-f",
            "rawvideo",
            path_argument(first)};
}

// The mean differences of the result's first picture and the source's
// pictures before, at and after the start.
Result<CutEvidence> compare_first_picture(const std::string& pictures, const CutPromise& promise) {
    const bool before = has_picture_before(promise);
    const size_t count = before ? 3 : 2;
    // The exact size keeps the slices below in range: 76800 bytes with a picture before, 57600
    // without. Evidence left empty by a failed read ends here as a failure.
    if (pictures.size() != (1 + count) * kGreyPicture) return fail("无法比较截取结果的第一帧");
    std::string_view all(pictures);
    // Slot 0 is the result's own picture, so reference k begins one picture later: against(1)
    // reads from byte 38400.
    auto against = [&](size_t k) {
        return mean_difference(all.substr(0, kGreyPicture),
                               all.substr((1 + k) * kGreyPicture, kGreyPicture));
    };
    CutEvidence evidence;
    if (before) evidence.before_difference = against(0);
    evidence.start_difference = against(before ? 1 : 0);
    evidence.after_difference = against(before ? 2 : 1);
    return evidence;
}

}  // namespace

// Gives 0 for equal pictures and up to 255 for black against white. Empty input counts as 255, so
// that missing data can't pass for a match; the tail of a longer input is ignored.
double mean_difference(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    if (n == 0) return 255;
    double sum = 0;
    for (size_t k = 0; k < n; ++k)
        sum += std::abs(static_cast<int>(static_cast<unsigned char>(a[k])) -
                        static_cast<int>(static_cast<unsigned char>(b[k])));
    return sum / static_cast<double>(n);
}

Status write_reference_pictures(const Tool& tool, const CutPromise& promise,
                                const std::string& folder, CancelScope* scope) {
    const bool before = has_picture_before(promise);
    const std::string count = std::to_string(before ? 3 : 2);
    std::vector<std::string> args = {"-hide_banner", "-nostdin"};
    // With a start of 2.0 and frames of 0.04 s, the three pictures are those at 1.96, 2.0 and
    // 2.04.
    double from = before ? promise.start - promise.frame : promise.start;
    if (from > promise.first) args.insert(args.end(), {"-ss", seek_before(from, promise.frame)});
    // Tiling in one column stacks the pictures into a single frame, whose raw bytes then hold them
    // one after another, as compare_first_picture slices them.
    args.insert(args.end(), {"-i", path_argument(promise.source), "-map", "0:v:0", "-vf",
                             "trim=end_frame=" + count + ",setpts=PTS-STARTPTS,scale=" +
                                 compare_size() + ",format=gray,tile=1x" + count,
                             "-frames:v", "1", "-f", "rawvideo",
                             path_argument(join_path(folder, kReferencePictures))});
    SpawnOptions options;
    options.scope = scope;
    options.capture_stdout = false;
    CapturedRun run = run_job_step(tool, args, options);
    // Cancelling is checked first, so a stopped run isn't reported as a failure to start or read.
    if (run.cancelled || (scope != nullptr && scope->cancelled())) return fail(kCancelledMessage);
    if (!run.started) return fail("无法启动 ffmpeg", run.error);
    if (run.exit_status != 0) return fail("无法读取原视频在起点处的画面");
    return done();
}

Result<CutReading> read_cut_result(const Tool& tool, const std::string& result,
                                   const std::string& folder, CancelScope* scope) {
    const std::string listing = join_path(folder, "proof.framecrc");
    const std::string first = join_path(folder, "proof.gray");
    auto output = read_output(tool, result, proof_arguments(listing, first), scope);
    if (!output) return fail(output.error());
    CutReading reading{std::move(*output), {}, {}};
    // Missing or short side files leave the proof without its evidence.
    if (auto text = read_small_file(listing, kLargestListing))
        reading.packets = parse_packet_list(*text);
    auto picture = read_small_file(first, kGreyPicture);
    auto reference = read_small_file(join_path(folder, kReferencePictures), 3 * kGreyPicture);
    // The result's picture must come first. If either file is missing, nothing is joined.
    if (picture && reference) reading.pictures = *picture + *reference;
    return reading;
}

Result<CutEvidence> judge_cut(const CutReading& reading, const CutPromise& promise) {
    const PacketList& packets = reading.packets;
    if (!packets.video.present() || packets.video.packets.empty())
        return fail("截取结果无法读取", "文件中没有画面");
    CutEvidence evidence;
    evidence.video_length = length_of(packets.video).value_or(0);
    // At 0.04 s a frame this is 0.041 s: for a promised 10 s, 10.04 passes and 10.05 fails.
    evidence.audio_length = length_of(packets.audio);
    // A rounding of the container's clock is no frame off.
    const double tolerance = promise.frame + 0.001;
    if (std::fabs(evidence.video_length - promise.length) > tolerance)
        return fail("截取结果长度不对（" + seconds_text(evidence.video_length) + " 秒，应为 " +
                    seconds_text(promise.length) + " 秒）");
    if (promise.sound && !evidence.audio_length) return fail("截取结果没有声音");
    // Sound is held against the measured picture length, not the promised one, and is checked even
    // when none was promised.
    if (evidence.audio_length &&
        std::fabs(*evidence.audio_length - evidence.video_length) > tolerance)
        return fail("截取结果的画面和声音长度不一致（画面 " + seconds_text(evidence.video_length) +
                    " 秒，声音 " + seconds_text(*evidence.audio_length) + " 秒）");
    auto compared = compare_first_picture(reading.pictures, promise);
    if (!compared) return fail(compared.error(), compared.detail());
    evidence.start_difference = compared->start_difference;
    evidence.before_difference = compared->before_difference;
    evidence.after_difference = compared->after_difference;
    // A missing neighbour counts as 255, so it never makes the second test below stricter.
    double nearest_neighbour =
        std::min(evidence.before_difference.value_or(255), evidence.after_difference.value_or(255));
    // The first test bounds the difference itself; the second catches a start one picture off,
    // where a neighbour matches clearly better. The margin lets still scenes pass, whose
    // neighbours look alike.
    if (evidence.start_difference > kSamePictureDifference ||
        evidence.start_difference > nearest_neighbour + kNeighbourMargin)
        return fail("截取结果的第一帧与所选起点的画面不符（平均差 " +
                    seconds_text(evidence.start_difference) + "，相邻帧 " +
                    seconds_text(nearest_neighbour) + "）");
    return evidence;
}

Result<CutEvidence> prove_cut(const Tool& tool, const std::string& result,
                              const CutPromise& promise, CancelScope* scope) {
    auto folder = WorkFolder::create(parent_of(result), ".proof");
    if (!folder) return fail("无法写入临时文件", folder.error());
    // This must come before the reading, which expects the reference pictures in the same folder.
    if (Status reference = write_reference_pictures(tool, promise, (*folder)->path(), scope);
        !reference)
        return fail(reference.error(), reference.detail());
    auto reading = read_cut_result(tool, result, (*folder)->path(), scope);
    if (!reading) {
        // The cancel message is passed on unchanged so that callers can still recognise it; other
        // errors become the detail.
        if (reading.error() == kCancelledMessage) return fail(kCancelledMessage);
        return fail("截取结果无法读取", reading.error());
    }
    return judge_cut(*reading, promise);
}
