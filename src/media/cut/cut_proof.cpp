#include "media/cut/cut_proof.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "app/text.h"
#include "media/cut/cut_plan.h"
#include "media/files/path_parts.h"
#include "media/probe/key_frames.h"
#include "media/run/ffmpeg.h"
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

constexpr size_t kGreyPicture = static_cast<size_t>(kCompareWidth) * kCompareHeight;
// A second of compared sound and more.
constexpr size_t kLargestSound = 4 * kCompareRate;

// How long before the compared pictures the source is decoded from: longer
// than the groups between key frames of nearly every file.
constexpr double kReferenceLead = 10;

// Sound laid on its own timestamps (silence fills where it starts late, so
// that a sample's place tells its time), without its high sounds: a stretch
// read from another first sample lies up to half a sample off, which they
// would show.
constexpr const char* kSoundOnItsTimes =
    "aresample=async=1:min_hard_comp=0.001:first_pts=0,lowpass=f=3000,lowpass=f=3000";

// Of compared sound, the smallest square mean level (of 16-bit samples) that
// is not silence, and the largest difference of two stretches, relative to
// their levels, that still counts as the same sound: decoding the same
// packets gives the same samples, other moments differ by about 1.
constexpr double kSilence = 30.0 * 30.0;
constexpr double kSameSound = 0.3;

std::string seconds_argument(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", std::max(0.0, seconds));
    return text;
}

// Where after the start the sound is compared, and for how long; nothing
// for a cut too short to hold such a stretch.
std::optional<std::pair<double, double>> sound_window(const CutPromise& promise) {
    if (!promise.sound) return std::nullopt;
    const double length = std::min(kSoundLength, promise.length - kSoundFrom - promise.frame);
    if (length < 0.1) return std::nullopt;
    return std::pair{kSoundFrom, length};
}

std::vector<double> samples_of(std::string_view bytes) {
    std::vector<double> samples(bytes.size() / 2);
    for (size_t k = 0; k < samples.size(); ++k)
        samples[k] = static_cast<int16_t>(
            static_cast<uint16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                  (static_cast<unsigned char>(bytes[2 * k + 1]) << 8)));
    return samples;
}

// The first shown packet's time, in seconds.
std::optional<double> start_of(const PacketStream& stream) {
    std::optional<int64_t> first;
    for (const auto& p : stream.packets)
        if (!p.discard && (!first || p.pts < *first)) first = p.pts;
    if (!first) return std::nullopt;
    return stream.seconds(*first);
}

// The last shown packet's time, in seconds.
std::optional<double> last_start_of(const PacketStream& stream) {
    std::optional<int64_t> last;
    for (const auto& p : stream.packets)
        if (!p.discard && (!last || p.pts > *last)) last = p.pts;
    if (!last) return std::nullopt;
    return stream.seconds(*last);
}

struct SoundMatch {
    double difference = 0;  // relative, at the best lag
    double lag = 0;         // seconds the result's sound lies after the source's
};

// Finds where the result's stretch (from `at` seconds into `heard`) best
// matches the source's (`reference` holds kSoundSlack more on either side).
// Nothing when the source is silent there: silence tells no time.
// Only lags up to `within` seconds are tried: a steady tone matches itself a
// period later, so a search further out could pass a shifted sound.
std::optional<SoundMatch> match_sound(const std::vector<double>& heard, double at, double length,
                                      const std::vector<double>& reference, double within) {
    const auto begin = static_cast<size_t>(std::llround(std::max(0.0, at) * kCompareRate));
    const auto count = static_cast<size_t>(std::llround(length * kCompareRate));
    const auto slack = static_cast<size_t>(std::llround(kSoundSlack * kCompareRate));
    const auto reach =
        std::min(slack, static_cast<size_t>(std::llround(std::max(0.0, within) * kCompareRate)));
    if (reference.size() < count + 2 * slack) return std::nullopt;
    std::vector<double> part(count, 0.0);  // missing samples are silence
    for (size_t k = 0; k < count && begin + k < heard.size(); ++k) part[k] = heard[begin + k];
    std::optional<SoundMatch> best;
    double loudest = 0;
    for (size_t shift = slack - reach; shift <= slack + reach; ++shift) {
        double difference = 0, energy = 0, level = 0;
        for (size_t k = 0; k < count; ++k) {
            const double r = reference[shift + k];
            difference += (part[k] - r) * (part[k] - r);
            energy += part[k] * part[k] + r * r;
            level += r * r;
        }
        loudest = std::max(loudest, level / static_cast<double>(count));
        const double relative = energy > 0 ? difference / energy : 0;
        // The source's sound at `shift` is the result's `slack - shift` later.
        const double lag = (static_cast<double>(slack) - static_cast<double>(shift)) / kCompareRate;
        if (!best || relative < best->difference) best = SoundMatch{relative, lag};
    }
    if (loudest < kSilence) return std::nullopt;
    return best;
}

// Whether the source has a picture before the start to compare with.
bool has_picture_before(const CutPromise& promise) {
    if (promise.previous) return true;
    return promise.start >= promise.first + promise.frame && promise.frame > 0;
}

// Where the compared pictures of the source begin: at the one before the
// start where there is one.
double first_compared(const CutPromise& promise) {
    if (!has_picture_before(promise)) return promise.start;
    return promise.previous.value_or(promise.start - promise.frame);
}

// The grey size of the compared pictures, as the scale filter takes it.
std::string compare_size() {
    return std::to_string(kCompareWidth) + ":" + std::to_string(kCompareHeight);
}

// Around a joint the sound is compared for this long, centred on it.
constexpr double kJointSound = 0.2;

std::string joint_file(const std::string& folder, size_t k, const char* what) {
    return join_path(folder, "joint" + std::to_string(k) + what);
}

// The outputs that read, of input `input` sought to `lead` seconds, `count`
// pictures from the one at `from` seconds (on the input's times before the
// seek), grey, small and set one above the other, into `pictures`; and the
// listing of its first decoded picture into `began`.
std::vector<std::string> picture_arguments(int input, double lead, double from, int count,
                                           double frame, const std::string& pictures,
                                           const std::string& began) {
    const std::string in = std::to_string(input);
    return {"-map",
            in + ":v:0",
            "-vf",
            "trim=start=" + seek_before(from - lead, frame) +
                ",setpts=PTS-STARTPTS,trim=end_frame=" + std::to_string(count) +
                ",scale=" + compare_size() + ",format=gray,tile=1x" + std::to_string(count),
            "-frames:v",
            "1",
            "-f",
            "rawvideo",
            path_argument(pictures),
            "-map",
            in + ":v:0",
            "-frames:v",
            "1",
            "-vf",
            "scale=8:8",
            "-c:v",
            "rawvideo",
            "-f",
            "framecrc",
            path_argument(began)};
}

// The picture_arguments of a joint's window and, where `sound` is named, its
// sound from `sound_from` seconds for kJointSound plus `slack` on each side.
std::vector<std::string> window_arguments(int input, double lead, double from, int count,
                                          double frame, const std::string& pictures,
                                          const std::string& began, double sound_from, double slack,
                                          const std::string& sound) {
    const std::string in = std::to_string(input);
    std::vector<std::string> args =
        picture_arguments(input, lead, from, count, frame, pictures, began);
    if (!sound.empty())
        args.insert(args.end(), {"-map", in + ":a:0?", "-af",
                                 std::string(kSoundOnItsTimes) +
                                     ",atrim=start=" + seconds_argument(sound_from - slack - lead) +
                                     ":duration=" + seconds_argument(kJointSound + 2 * slack),
                                 "-ac", "1", "-ar", std::to_string(kCompareRate), "-f", "s16le",
                                 path_argument(sound)});
    return args;
}

// Whether a window's decoding began early enough: at or before its first
// picture at `from` seconds (its listing's times count from the seek).
bool began_in_time(const std::string& began, double from, double lead, double frame) {
    auto listing = read_small_file(began, kLargestListing);
    if (!listing) return false;
    const PacketStream first = parse_packet_list(*listing).video;
    return !first.packets.empty() &&
           first.seconds(first.packets.front().pts) <= from - lead + frame / 4;
}

// The further outputs of the result's reading (which opens the result as
// inputs 0 to 2, input 1 being its first second): the listing of its packets
// and its first picture, grey and small.
std::vector<std::string> proof_arguments(const std::string& listing, const std::string& first) {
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
    if (pictures.size() != (1 + count) * kGreyPicture) return fail("无法比较截取结果的第一帧");
    std::string_view all(pictures);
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

// Whether the result's sound, from `at` seconds into its first second, is
// the source's sound at the start (where the source is not silent there).
Status same_sound_as_source(const CutReading& reading, const CutPromise& promise, double at,
                            double tolerance, CutEvidence& evidence) {
    auto window = sound_window(promise);
    if (!window || reading.reference_sound.empty()) return done();
    auto match = match_sound(samples_of(reading.sound), at + window->first, window->second,
                             samples_of(reading.reference_sound), tolerance);
    if (!match) return done();
    evidence.audio_lag = match->lag;
    if (match->difference > kSameSound)
        return fail(promise.picture
                        ? "截取结果的声音与画面不是同一时刻的（起点处的声音与原视频对不上）"
                        : "截取结果起点处的声音与原文件所选起点的声音不符",
                    "difference " + seconds_text(match->difference) + " at lag " +
                        seconds_text(match->lag) + " s");
    return done();
}

// The proof of a cut of sound alone: it lasts the asked length, to within a
// packet, and begins with the source's sound at the start.
Result<CutEvidence> judge_sound_cut(const CutReading& reading, const CutPromise& promise) {
    CutEvidence evidence;
    evidence.audio_length = length_of(reading.packets.audio);
    if (!evidence.audio_length) return fail("截取结果没有声音");
    const double tolerance = promise.frame + 0.001;
    if (std::fabs(*evidence.audio_length - promise.length) > tolerance)
        return fail("截取结果长度不对（" + seconds_text(*evidence.audio_length) + " 秒，应为 " +
                    seconds_text(promise.length) + " 秒）");
    // The sound's first sample lies at the result's start.
    if (Status same = same_sound_as_source(reading, promise, 0, tolerance, evidence); !same)
        return same.failure();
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

namespace {
Result<CutReading> read_result(const Tool& tool, const std::string& result,
                               const std::string& folder, bool picture, bool sound,
                               CancelScope* scope);
}  // namespace

namespace {

// Reads the reference from `lead` seconds on; tells whether the decoding
// began early enough (at or before the first compared picture).
Result<bool> read_reference(const Tool& tool, const CutPromise& promise, const std::string& folder,
                            double lead, CancelScope* scope) {
    const bool before = has_picture_before(promise);
    const double from = first_compared(promise);
    const auto window = sound_window(promise);
    const std::string began = join_path(folder, "reference.framecrc");
    // The work folder is the proof's own: a second try writes over the first.
    std::vector<std::string> args = {"-hide_banner", "-nostdin", "-y"};
    if (lead > 0) args.insert(args.end(), {"-ss", seconds_argument(lead)});
    args.insert(args.end(), {"-i", path_argument(promise.source)});
    if (promise.picture) {
        auto pictures = picture_arguments(0, lead, from, before ? 3 : 2, promise.frame,
                                          join_path(folder, kReferencePictures), began);
        args.insert(args.end(), pictures.begin(), pictures.end());
    }
    if (window) {
        const double sound_from = promise.start + window->first - kSoundSlack - lead;
        args.insert(args.end(), {"-map", "0:a:0", "-af",
                                 std::string(kSoundOnItsTimes) +
                                     ",atrim=start=" + seconds_argument(sound_from) + ":duration=" +
                                     seconds_argument(window->second + 2 * kSoundSlack),
                                 "-ac", "1", "-ar", std::to_string(kCompareRate), "-f", "s16le",
                                 path_argument(join_path(folder, kReferenceSound))});
    }
    // The pictures and the sound around each joint, each from a seek of its own.
    for (size_t k = 0; promise.picture && k < promise.joints.size(); ++k) {
        const CutJoint& joint = promise.joints[k];
        args.insert(args.end(), {"-ss", seconds_argument(joint.source_lead), "-i",
                                 path_argument(promise.source)});
        auto window = window_arguments(
            static_cast<int>(k) + 1, joint.source_lead, promise.start + joint.before, 3,
            promise.frame, joint_file(folder, k, ".reference.gray"),
            joint_file(folder, k, ".reference.framecrc"),
            promise.start + joint.at - kJointSound / 2, kSoundSlack,
            promise.sound ? joint_file(folder, k, ".reference.sound") : std::string());
        args.insert(args.end(), window.begin(), window.end());
    }
    SpawnOptions options;
    options.scope = scope;
    options.capture_stdout = false;
    CapturedRun run = run_job_step(tool, args, options);
    if (run.cancelled || (scope != nullptr && scope->cancelled())) return fail_cancelled();
    if (!run.started) return fail("无法启动 ffmpeg", run.error);
    if (run.exit_status != 0) return fail("无法读取原视频在起点处的画面");
    // A joint's pictures read from where a seek landed after them tell
    // nothing: they are left out of the proof.
    for (size_t k = 0; promise.picture && k < promise.joints.size(); ++k)
        if (!began_in_time(joint_file(folder, k, ".reference.framecrc"),
                           promise.start + promise.joints[k].before, promise.joints[k].source_lead,
                           promise.frame))
            unlink(joint_file(folder, k, ".reference.gray").c_str());
    if (!promise.picture || lead <= 0) return true;
    return began_in_time(began, from, lead, promise.frame);
}

// Reads the result's pictures and sound around each joint, in one run of
// their own (a seek into a stream may land where a decoder complains, which
// the result's check would count against it), beside the source's read
// before. A joint the run tells nothing of is left without evidence.
Status read_joints(const Tool& tool, const std::string& result, const std::string& folder,
                   const CutPromise& promise, CutReading& reading, CancelScope* scope) {
    const auto picture_start = start_of(reading.packets.video);
    if (promise.joints.empty() || !picture_start) return done();
    std::vector<std::string> args = {"-hide_banner", "-nostdin", "-y"};
    std::vector<std::string> outputs;
    for (size_t k = 0; k < promise.joints.size(); ++k) {
        const CutJoint& joint = promise.joints[k];
        const double lead = *picture_start + joint.result_lead;
        args.insert(args.end(), {"-ss", seconds_argument(lead), "-i", path_argument(result)});
        auto window = window_arguments(
            static_cast<int>(k), lead, *picture_start + joint.before, 2, promise.frame,
            joint_file(folder, k, ".gray"), joint_file(folder, k, ".framecrc"),
            *picture_start + joint.at - kJointSound / 2, 0,
            promise.sound ? joint_file(folder, k, ".sound") : std::string());
        outputs.insert(outputs.end(), window.begin(), window.end());
    }
    args.insert(args.end(), outputs.begin(), outputs.end());
    SpawnOptions options;
    options.scope = scope;
    options.capture_stdout = false;
    CapturedRun run = run_job_step(tool, args, options);
    if (run.cancelled || (scope != nullptr && scope->cancelled())) return fail_cancelled();
    if (!run.started || run.exit_status != 0) return done();
    reading.joints.resize(promise.joints.size());
    for (size_t k = 0; k < promise.joints.size(); ++k) {
        const CutJoint& joint = promise.joints[k];
        CutReading::Joint& read = reading.joints[k];
        auto shown = read_small_file(joint_file(folder, k, ".gray"), 2 * kGreyPicture);
        auto source = read_small_file(joint_file(folder, k, ".reference.gray"), 3 * kGreyPicture);
        if (shown && source &&
            began_in_time(joint_file(folder, k, ".framecrc"), *picture_start + joint.before,
                          *picture_start + joint.result_lead, promise.frame))
            read.pictures = *shown + *source;
        if (auto samples = read_small_file(joint_file(folder, k, ".sound"), kLargestSound))
            read.sound = *samples;
        if (auto samples =
                read_small_file(joint_file(folder, k, ".reference.sound"), kLargestSound))
            read.reference_sound = *samples;
    }
    return done();
}

}  // namespace

Status write_reference_pictures(const Tool& tool, const CutPromise& promise,
                                const std::string& folder, CancelScope* scope) {
    if (!promise.picture && !sound_window(promise)) return done();
    // Decoding begins well before the pictures, and they are chosen by their
    // times after the input: where a container's seek lands never matters.
    // Where it landed after them (a group longer than the lead), the source
    // is read again from its start.
    const double from = first_compared(promise);
    auto in_time =
        read_reference(tool, promise, folder, std::max(0.0, from - kReferenceLead), scope);
    if (!in_time) return in_time.failure();
    if (!*in_time) {
        auto again = read_reference(tool, promise, folder, 0, scope);
        if (!again) return again.failure();
    }
    return done();
}

Result<CutReading> read_cut_result(const Tool& tool, const std::string& result,
                                   const std::string& folder, const CutPromise& promise,
                                   CancelScope* scope) {
    auto reading = read_result(tool, result, folder, promise.picture, promise.sound, scope);
    if (!reading || !promise.picture) return reading;
    if (Status joints = read_joints(tool, result, folder, promise, *reading, scope); !joints)
        return joints.failure();
    return reading;
}

namespace {
Result<CutReading> read_result(const Tool& tool, const std::string& result,
                               const std::string& folder, bool picture, bool sound,
                               CancelScope* scope) {
    const std::string listing = join_path(folder, "proof.framecrc");
    const std::string first = join_path(folder, "proof.gray");
    const std::string heard = join_path(folder, "proof.sound");
    // Sound alone is listed decoded: what it lasts is what is heard, without
    // an encoder's priming and padding that its packets hold.
    auto args =
        picture
            ? proof_arguments(listing, first)
            : std::vector<std::string>{
                  "-map", "0:a:0", "-c:a", "pcm_s16le", "-f", "framecrc", path_argument(listing)};
    if (sound)
        args.insert(args.end(),
                    {"-map", "1:a:0?", "-af", kSoundOnItsTimes, "-ac", "1", "-ar",
                     std::to_string(kCompareRate), "-f", "s16le", path_argument(heard)});
    auto output = read_output(tool, result, args, scope);
    // A result without the sound it should hold fails that output alone:
    // read it without, for the proof to say what is missing.
    if (!output && sound && !output.cancelled()) {
        for (const std::string& side : {listing, first, heard}) unlink(side.c_str());
        return read_result(tool, result, folder, picture, false, scope);
    }
    if (!output) return fail(output, output.error());
    CutReading reading{std::move(*output), {}, {}, {}, {}, {}};
    // Missing or short side files leave the proof without its evidence.
    if (auto text = read_small_file(listing, kLargestListing))
        reading.packets = parse_packet_list(*text);
    auto shown = read_small_file(first, kGreyPicture);
    auto reference = read_small_file(join_path(folder, kReferencePictures), 3 * kGreyPicture);
    if (shown && reference) reading.pictures = *shown + *reference;
    if (sound) {
        if (auto samples = read_small_file(heard, kLargestSound)) reading.sound = *samples;
        if (auto samples = read_small_file(join_path(folder, kReferenceSound), kLargestSound))
            reading.reference_sound = *samples;
    }
    return reading;
}

}  // namespace

namespace {

// Whether each joint's pictures are the source's of the same moments (no
// neighbour nearer, as for the first picture) and its sound is the source's
// sound there, to within a picture.
Status judge_joints(const CutReading& reading, const CutPromise& promise, double tolerance) {
    for (size_t k = 0; k < reading.joints.size() && k < promise.joints.size(); ++k) {
        const CutReading::Joint& joint = reading.joints[k];
        const std::string where = seconds_text(promise.joints[k].at);
        if (joint.pictures.size() == 5 * kGreyPicture) {
            std::string_view all(joint.pictures);
            auto picture = [&](size_t n) { return all.substr(n * kGreyPicture, kGreyPicture); };
            const double before = mean_difference(picture(0), picture(2));
            const double at = mean_difference(picture(1), picture(3));
            const bool before_right =
                before <= kSamePictureDifference &&
                before <= mean_difference(picture(0), picture(3)) + kNeighbourMargin;
            const bool at_right = at <= kSamePictureDifference &&
                                  at <= std::min(mean_difference(picture(1), picture(2)),
                                                 mean_difference(picture(1), picture(4))) +
                                            kNeighbourMargin;
            if (!before_right || !at_right)
                return fail("截取结果在 " + where + " 秒处的接缝前后画面与原视频不符（平均差 " +
                                seconds_text(before) + " 和 " + seconds_text(at) + "）",
                            "joint " + std::to_string(k));
        }
        if (joint.sound.empty() || joint.reference_sound.empty()) continue;
        auto match = match_sound(samples_of(joint.sound), 0, kJointSound,
                                 samples_of(joint.reference_sound), tolerance);
        if (match && match->difference > kSameSound)
            return fail("截取结果在 " + where + " 秒处的接缝前后声音与画面不是同一时刻的",
                        "difference " + seconds_text(match->difference) + " at lag " +
                            seconds_text(match->lag) + " s");
    }
    return done();
}

}  // namespace

Result<CutEvidence> judge_cut(const CutReading& reading, const CutPromise& promise) {
    if (!promise.picture) return judge_sound_cut(reading, promise);
    const PacketList& packets = reading.packets;
    if (!packets.video.present() || packets.video.packets.empty())
        return fail("截取结果无法读取", "文件中没有画面");
    CutEvidence evidence;
    evidence.video_length = length_of(packets.video).value_or(0);
    evidence.audio_length = length_of(packets.audio);
    // A rounding of the container's clock is no frame off.
    const double tolerance = promise.frame + 0.001;
    const double last = promise.last.value_or(promise.length - promise.frame);
    const double held = last_start_of(packets.video).value_or(0) - *start_of(packets.video);
    if (std::fabs(held - last) > tolerance)
        return fail("截取结果长度不对（" + seconds_text(held + promise.length - last) +
                    " 秒，应为 " + seconds_text(promise.length) + " 秒）");
    if (promise.sound && !evidence.audio_length) return fail("截取结果没有声音");
    // The sound lasts the range, its last picture's whole time included.
    if (evidence.audio_length && std::fabs(*evidence.audio_length - promise.length) > tolerance)
        return fail("截取结果的画面和声音长度不一致（画面 " + seconds_text(evidence.video_length) +
                    " 秒，声音 " + seconds_text(*evidence.audio_length) + " 秒）");
    if (evidence.audio_length) {
        const auto picture_start = start_of(packets.video);
        const auto sound_start = start_of(packets.audio);
        evidence.audio_offset = *sound_start - *picture_start;
        // The sound begins with the packet nearest the picture's start.
        const double allowed = std::max(promise.frame, frame_seconds(packets.audio)) + 0.001;
        if (std::fabs(*evidence.audio_offset) > allowed)
            return fail("截取结果的画面和声音不同步（声音比画面" +
                        std::string(*evidence.audio_offset > 0 ? "晚" : "早") +
                        seconds_text(std::fabs(*evidence.audio_offset)) + " 秒开始）");
        if (Status same =
                same_sound_as_source(reading, promise, *picture_start, tolerance, evidence);
            !same)
            return same.failure();
    }
    auto compared = compare_first_picture(reading.pictures, promise);
    if (!compared) return compared.failure();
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
    if (Status joints = judge_joints(reading, promise, tolerance); !joints) return joints.failure();
    return evidence;
}

Result<CutEvidence> prove_cut(const Tool& tool, const std::string& result,
                              const CutPromise& promise, CancelScope* scope) {
    auto folder = WorkFolder::create(parent_of(result), ".proof");
    if (!folder) return fail(folder, "无法写入临时文件", folder.error());
    if (Status reference = write_reference_pictures(tool, promise, (*folder)->path(), scope);
        !reference)
        return reference.failure();
    auto reading = read_cut_result(tool, result, (*folder)->path(), promise, scope);
    if (!reading) {
        if (reading.cancelled()) return fail_cancelled();
        return fail(reading, "截取结果无法读取", reading.error());
    }
    return judge_cut(*reading, promise);
}
