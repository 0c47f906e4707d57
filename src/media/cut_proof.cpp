#include "media/cut_proof.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/text.h"
#include "media/cut_plan.h"
#include "media/ffmpeg.h"
#include "media/key_frames.h"

namespace {

// Both first pictures are compared at this size, in grey.
constexpr int kCompareWidth = 160;
constexpr int kCompareHeight = 120;

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// A time for "-ss" a little before the picture that starts at `seconds`, so
// that a rounding of its printed form can never skip that picture.
std::string seek_before(double seconds, double frame) {
    double before = seconds - std::min(frame / 4, 0.001);
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", std::max(0.0, before));
    return text;
}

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

// The mean differences of the result's first picture and the source's
// pictures before, at and after the start, all decoded and made grey.
Result<CutEvidence> compare_first_picture(const Tool& tool, const std::string& result,
                                          const CutPromise& promise, CancelScope* scope) {
    const std::string size = std::to_string(kCompareWidth) + ":" + std::to_string(kCompareHeight);
    const bool before = promise.start >= promise.frame && promise.frame > 0;
    const int pictures = before ? 3 : 2;
    std::vector<std::string> args = {"-hide_banner", "-nostdin", "-i", path_argument(result)};
    double from = before ? promise.start - promise.frame : promise.start;
    if (from > 0) args.insert(args.end(), {"-ss", seek_before(from, promise.frame)});
    const std::string count = std::to_string(pictures);
    args.insert(args.end(), {"-i", path_argument(promise.source), "-filter_complex",
                             "[0:v:0]trim=end_frame=1,setpts=PTS-STARTPTS,scale=" + size +
                                 ",format=gray[r];[1:v:0]trim=end_frame=" + count +
                                 ",setpts=PTS-STARTPTS,scale=" + size + ",format=gray,tile=1x" +
                                 count + "[s];[r][s]vstack=inputs=2[all]",
                             "-map", "[all]", "-frames:v", "1", "-f", "rawvideo", "pipe:1"});
    SpawnOptions options;
    options.scope = scope;
    CapturedRun run = run_job_step(tool, args, options);
    if (run.cancelled) return fail(kCancelledMessage);
    const size_t picture = static_cast<size_t>(kCompareWidth) * kCompareHeight;
    if (!run.started || run.timed_out || run.exit_status != 0 ||
        run.out.size() != (1 + pictures) * picture)
        return fail("无法比较截取结果的第一帧", to_utf8_lossy(run.err));
    std::string_view all(run.out);
    auto against = [&](int k) {
        return mean_difference(all.substr(0, picture), all.substr((1 + k) * picture, picture));
    };
    CutEvidence evidence;
    if (before) evidence.before_difference = against(0);
    evidence.start_difference = against(before ? 1 : 0);
    evidence.after_difference = against(before ? 2 : 1);
    return evidence;
}

}  // namespace

double mean_difference(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    if (n == 0) return 255;
    double sum = 0;
    for (size_t k = 0; k < n; ++k)
        sum += std::abs(static_cast<int>(static_cast<unsigned char>(a[k])) -
                        static_cast<int>(static_cast<unsigned char>(b[k])));
    return sum / static_cast<double>(n);
}

Result<CutEvidence> prove_cut(const Tool& tool, const std::string& result,
                              const CutPromise& promise, CancelScope* scope) {
    Tool unbounded = tool;
    unbounded.short_runs = nullptr;
    auto packets = list_packets(unbounded, result, scope);
    if (!packets) return fail("截取结果无法读取", packets.error());
    CutEvidence evidence;
    evidence.video_length = length_of(packets->video).value_or(0);
    evidence.audio_length = length_of(packets->audio);
    // A rounding of the container's clock is no frame off.
    const double tolerance = promise.frame + 0.001;
    if (std::fabs(evidence.video_length - promise.length) > tolerance)
        return fail("截取结果长度不对（" + seconds_text(evidence.video_length) + " 秒，应为 " +
                    seconds_text(promise.length) + " 秒）");
    if (promise.sound && !evidence.audio_length) return fail("截取结果没有声音");
    if (evidence.audio_length &&
        std::fabs(*evidence.audio_length - evidence.video_length) > tolerance)
        return fail("截取结果的画面和声音长度不一致（画面 " + seconds_text(evidence.video_length) +
                    " 秒，声音 " + seconds_text(*evidence.audio_length) + " 秒）");
    auto compared = compare_first_picture(tool, result, promise, scope);
    if (!compared) return fail(compared.error(), compared.detail());
    evidence.start_difference = compared->start_difference;
    evidence.before_difference = compared->before_difference;
    evidence.after_difference = compared->after_difference;
    double nearest_neighbour =
        std::min(evidence.before_difference.value_or(255), evidence.after_difference.value_or(255));
    if (evidence.start_difference > kSamePictureDifference ||
        evidence.start_difference > nearest_neighbour + kNeighbourMargin)
        return fail("截取结果的第一帧与所选起点的画面不符（平均差 " +
                    seconds_text(evidence.start_difference) + "，相邻帧 " +
                    seconds_text(nearest_neighbour) + "）");
    return evidence;
}
