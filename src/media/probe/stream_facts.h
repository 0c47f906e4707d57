// What a file holds, stream by stream, read out of the tool's description of
// it: the facts a conversion or a merge plans with.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VideoFacts {
    std::string codec;    // the tool's codec name: "h264", "hevc", "mpeg4", ...
    std::string profile;  // "High", "Simple Profile", ... or empty
    std::string pixel_format;
    int64_t width = 0;
    int64_t height = 0;
    double frame_rate = 0;  // 0 when the description gives none
    int64_t time_base = 0;  // ticks per second of the stream's timestamps ("12800 tbn"); 0 unknown
    std::string sample_aspect;  // "64:45" for a picture of wide pixels; empty for square or unknown
    int64_t bitrate = 0;        // kb/s of the stream; 0 when the description gives none
};

struct AudioFacts {
    std::string codec;
    std::string profile;
    int64_t sample_rate = 0;
    std::string layout;   // "mono", "stereo", "5.1(side)", "3 channels", ...
    int channels = 0;     // 0 when the layout is unknown
    int64_t bitrate = 0;  // kb/s; 0 when the description gives none
};

// What a stream is. A cover is a still picture stored with the sound
// ("(attached pic)"), no moving picture.
enum class StreamKind { video, audio, subtitle, attachment, data, cover };

// One stream as its line and the blocks under it describe it.
struct StreamFacts {
    int index = 0;  // the N of "Stream #0:N": what "-map 0:N" names
    StreamKind kind = StreamKind::data;
    std::string codec;      // "h264", "subrip", "ttf", "bin_data", ...
    std::string profile;    // "High", "LC", ... or empty
    std::string codec_tag;  // the container's tag: "avc1", "tx3g", "text", ... or empty
    std::string language;   // "eng", "chi"; empty when none or "und"
    std::string title;
    bool is_default = false;
    bool forced = false;
    // Pictures and covers.
    int64_t width = 0;
    int64_t height = 0;
    std::string sample_aspect;  // "1:1"; empty when not given
    double frame_rate = 0;
    std::string field_order;  // "progressive", "top first", ... or empty
    std::string pixel_format;
    double rotation = 0;  // degrees of the display matrix, as the tool prints them
    // Sound.
    int64_t sample_rate = 0;
    int channels = 0;
    std::string layout;
    // A sound stream the tool learnt no rate or channels of: it carries no
    // packets (a TS announces a track it never fills), so nothing can be made
    // of it and a job leaves it out.
    bool empty = false;
    // Attachments.
    std::string filename;
    std::string mimetype;
};

struct ChapterFacts {
    double start = 0;  // seconds
    double end = 0;
    std::string title;
};

struct MediaFacts {
    std::string container;             // the demuxer's names: "mov,mp4,m4a,3gp,3g2,mj2"
    std::optional<double> duration;    // seconds; absent when the tool gives none
    std::optional<VideoFacts> video;   // the first moving picture
    std::optional<AudioFacts> audio;   // the first sound that is not empty
    int video_streams = 0;             // cover pictures not counted
    int audio_streams = 0;             // empty ones not counted
    int64_t bitrate = 0;               // kb/s of the whole file; 0 when the tool gives none
    std::vector<StreamFacts> streams;  // every stream, in the file's order
    std::vector<ChapterFacts> chapters;
    // The container's own tags ("title", "creation_time", ...) as printed.
    std::vector<std::pair<std::string, std::string>> tags;
};

// The JSON name of a kind: "video", "audio", "subtitle", "attachment",
// "data", "cover".
std::string_view kind_name(StreamKind kind);

// Reads one input's description ("Input #N, ..." up to the next input). A
// description without an "Input #" line gives nullopt.
std::optional<MediaFacts> parse_media_facts(std::string_view description);

// Channels of a layout name as the tool prints it; 0 when unknown.
int channels_of_layout(std::string_view layout);

nlohmann::ordered_json to_json(const MediaFacts& facts);
nlohmann::ordered_json to_json(const StreamFacts& stream);
