/*
 * Compares the facts of each file with those of the first and decides whether the list can be
 * joined as it stands, after re-encoding some files, or not at all. The first file is the
 * reference throughout: nothing is compared between later files. plan_merge gives the route, the
 * per-file flags and the summary; matching_arguments then turns the same reference into encoder
 * and filter arguments for the flagged files, and part_container picks the container for the
 * parts. None of it runs the tool or touches a file, so the results depend on the facts alone.
 */
#include "media/merge_plan.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

namespace {

// Names of the differences in the summary, in the order they are checked.
struct Field {
    // The text stored in MergeFilePlan::differences, and also what video_differs and audio_differs
    // branch on, so a key changed here must change there too.
    const char* key;
    const char* label;
};
// The order here is the order of the differences and of the labels in the summary.
constexpr Field kVideoFields[] = {{"videoCodec", "视频编码"},
                                  {"size", "分辨率"},
                                  {"frameRate", "帧率"},
                                  {"pixelFormat", "像素格式"}};
constexpr Field kAudioFields[] = {
    {"audioCodec", "音频编码"}, {"sampleRate", "采样率"}, {"channels", "声道"}};

// Both files must have a picture. The last return takes every key not named above it, so a new
// field needs its own branch before it, or it would compare pixel formats.
bool video_differs(const char* key, const VideoFacts& a, const VideoFacts& b) {
    std::string_view k = key;
    if (k == "videoCodec") return a.codec != b.codec;
    if (k == "size") return a.width != b.width || a.height != b.height;
    // 29.97 against 30000/1001 differs by about 0.00003 and counts as equal; 24 against 24000/1001
    // differs by about 0.024 and counts as different.
    if (k == "frameRate") return std::fabs(a.frame_rate - b.frame_rate) > kFrameRateTolerance;
    return a.pixel_format != b.pixel_format;
}

bool audio_differs(const char* key, const AudioFacts& a, const AudioFacts& b) {
    std::string_view k = key;
    if (k == "audioCodec") return a.codec != b.codec;
    if (k == "sampleRate") return a.sample_rate != b.sample_rate;
    // Equal counts are not enough: two six-channel tracks with different layouts also differ, and
    // are reported under "channels".
    return a.channels != b.channels || a.layout != b.layout;
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (size_t k = 0; k < parts.size(); ++k) text += (k > 0 ? separator : "") + parts[k];
    return text;
}

}  // namespace

const char* route_name(MergeRoute route) {
    switch (route) {
        case MergeRoute::lossless:
            return "lossless";
        case MergeRoute::convert:
            return "convert";
        case MergeRoute::impossible:
            return "impossible";
    }
    return "impossible";
}

// Needs one name per file, since names[k] is read without a check. Each file contributes at most
// one reason against merging, because the first one found ends its turn.
MergePlan plan_merge(const std::vector<MediaFacts>& files, const std::vector<std::string>& names) {
    MergePlan plan;
    // Sized before the empty-list return, so plan.files always has one entry per input.
    plan.files.resize(files.size());
    if (files.empty()) {
        plan.route = MergeRoute::impossible;
        plan.summary = "无法合并：没有要合并的视频";
        return plan;
    }
    const MediaFacts& first = files.front();
    std::vector<std::string> impossible;
    std::vector<std::string> conversions;
    for (size_t k = 0; k < files.size(); ++k) {
        const MediaFacts& file = files[k];
        MergeFilePlan& entry = plan.files[k];
        // Depends on the first file only, so it can only hold on the first pass, and the break
        // leaves this as the sole reason.
        if (!first.video && !first.audio) {
            impossible.push_back(names[k] + " 没有画面也没有声音");
            break;
        }
        if (k == 0) continue;
        // A different container alone never sets convert: the streams can still be copied, only by
        // way of parts.
        if (file.container != first.container) {
            entry.differences.push_back("container");
            plan.direct = false;
        }
        // Not listed among the differences, so a plan can be lossless with no difference shown and
        // still have direct false.
        if (first.video && file.video && first.video->time_base != file.video->time_base)
            plan.direct = false;
        // Past this check and the two on sound, the file has exactly the kinds of stream the first
        // has, which the dereferences in the field loops rely on.
        if (first.video.has_value() != file.video.has_value()) {
            impossible.push_back(names[k] + (file.video ? " 有画面而第一个文件没有" : " 没有画面"));
            continue;
        }
        if (first.audio && !file.audio) {
            impossible.push_back(names[k] + " 没有声音");
            continue;
        }
        if (!first.audio && file.audio) {
            impossible.push_back(names[k] + " 有声音而第一个文件没有");
            continue;
        }
        std::vector<std::string> labels;
        if (first.video)
            for (const Field& field : kVideoFields)
                if (video_differs(field.key, *first.video, *file.video)) {
                    entry.differences.push_back(field.key);
                    labels.push_back(field.label);
                }
        if (first.audio)
            for (const Field& field : kAudioFields)
                if (audio_differs(field.key, *first.audio, *file.audio)) {
                    entry.differences.push_back(field.key);
                    labels.push_back(field.label);
                }
        if (!labels.empty()) {
            entry.convert = true;
            // A 1280x720 file at 25 fps after a first one of 1920x1080 at 30 fps gives
            // "b.mp4（分辨率、帧率不同）", other fields being equal.
            conversions.push_back(names[k] + "（" + joined(labels, "、") + "不同）");
        }
    }
    if (!impossible.empty()) {
        plan.route = MergeRoute::impossible;
        plan.summary = "无法合并：" + joined(impossible, "；");
        // Files seen before or after the refused one may already be flagged; an impossible plan
        // asks for no conversion, though it keeps the differences found.
        for (auto& entry : plan.files) entry.convert = false;
    } else if (!conversions.empty()) {
        plan.route = MergeRoute::convert;
        // Converted files are new ones, so the inputs can't be read directly even when containers
        // and time bases agree.
        plan.direct = false;
        plan.summary = "需要先转换 " + std::to_string(conversions.size()) + " 个文件：" +
                       joined(conversions, "；");
    } else {
        plan.route = MergeRoute::lossless;
        plan.summary = "可以无损合并";
    }
    return plan;
}

namespace {

struct Encoder {
    std::string codec;
    std::vector<std::string> args;
};

// Maps a codec name as probed to the encoder that produces it, with its quality settings. A codec
// missing here makes matching_arguments return nullopt.
std::optional<Encoder> video_encoder(const std::string& codec) {
    if (codec == "h264") return Encoder{"libx264", {"-preset", "veryfast", "-crf", "18"}};
    if (codec == "hevc")
        return Encoder{"libx265",
                       {"-preset", "fast", "-crf", "20", "-x265-params", "log-level=error"}};
    if (codec == "mpeg4") return Encoder{"mpeg4", {"-q:v", "2"}};
    if (codec == "mpeg2video") return Encoder{"mpeg2video", {"-q:v", "2"}};
    if (codec == "mjpeg") return Encoder{"mjpeg", {"-q:v", "2"}};
    if (codec == "wmv2") return Encoder{"wmv2", {"-q:v", "2"}};
    // With libvpx-vp9 a zero bitrate lets the crf value alone govern quality.
    if (codec == "vp9")
        return Encoder{"libvpx-vp9",
                       {"-crf", "30", "-b:v", "0", "-deadline", "good", "-cpu-used", "4"}};
    if (codec == "vp8") return Encoder{"libvpx", {"-crf", "10", "-b:v", "4M"}};
    return std::nullopt;
}

std::optional<Encoder> audio_encoder(const std::string& codec) {
    if (codec == "aac") return Encoder{"aac", {"-b:a", "192k"}};
    if (codec == "mp3") return Encoder{"libmp3lame", {"-b:a", "192k"}};
    if (codec == "opus") return Encoder{"libopus", {"-b:a", "160k"}};
    if (codec == "vorbis") return Encoder{"libvorbis", {"-q:a", "5"}};
    if (codec == "ac3" || codec == "mp2" || codec == "flac" || codec == "alac" ||
        codec == "pcm_s16le" || codec == "wmav2")
        return Encoder{codec, {}};  // the tool's own encoders of these carry their names
    return std::nullopt;
}

// Six significant digits keep the text well within kFrameRateTolerance: 30000/1001 becomes
// "29.97", and 25 stays "25".
std::string rate_text(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", rate);
    return text;
}

}  // namespace

std::optional<std::vector<std::string>> matching_arguments(const MediaFacts& reference) {
    std::vector<std::string> args;
    if (reference.video) {
        const VideoFacts& v = *reference.video;
        auto encoder = video_encoder(v.codec);
        // Without a known size there is nothing to scale to, so the whole request is refused
        // rather than half matched.
        if (!encoder || v.width <= 0 || v.height <= 0) return std::nullopt;
        std::string w = std::to_string(v.width);
        std::string h = std::to_string(v.height);
        // The picture is shrunk or enlarged to fit, then centred on bars: for a 1920x1080
        // reference, a 640x480 input with square pixels becomes 1440x1080 with 240 columns on each
        // side. setsar=1 then gives every part the same pixel shape.
        std::string filters = "scale=" + w + ":" + h +
                              ":force_original_aspect_ratio=decrease,pad=" + w + ":" + h +
                              ":(ow-iw)/2:(oh-ih)/2,setsar=1";
        if (v.frame_rate > 0) filters += ",fps=" + rate_text(v.frame_rate);
        if (!v.pixel_format.empty()) filters += ",format=" + v.pixel_format;
        // Takes the first video stream only, and the tool fails if there is none; plan_merge has
        // refused such files by then.
        args.insert(args.end(), {"-map", "0:v:0", "-vf", filters, "-c:v", encoder->codec});
        args.insert(args.end(), encoder->args.begin(), encoder->args.end());
    }
    if (reference.audio) {
        const AudioFacts& a = *reference.audio;
        auto encoder = audio_encoder(a.codec);
        if (!encoder || a.sample_rate <= 0 || a.channels <= 0) return std::nullopt;
        args.insert(args.end(), {"-map", "0:a:0", "-c:a", encoder->codec, "-ar",
                                 std::to_string(a.sample_rate), "-ac", std::to_string(a.channels)});
        args.insert(args.end(), encoder->args.begin(), encoder->args.end());
    }
    return args;
}

std::string part_container(const MediaFacts& reference) {
    auto in = [](const std::string& codec, std::initializer_list<const char*> list) {
        for (const char* name : list)
            if (codec == name) return true;
        return false;
    };
    // An absent stream counts as fitting, and one unsuitable codec is enough to change the
    // container: h264 with aac gives "mpegts", h264 with flac gives "matroska".
    bool video_fits = !reference.video ||
                      in(reference.video->codec, {"h264", "hevc", "mpeg2video", "mpeg1video"});
    bool audio_fits =
        !reference.audio || in(reference.audio->codec, {"aac", "mp3", "mp2", "ac3", "eac3"});
    return video_fits && audio_fits ? "mpegts" : "matroska";
}
