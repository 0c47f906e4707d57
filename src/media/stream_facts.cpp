/*
 * Turns ffmpeg's printed description of a media file into MediaFacts, and those into JSON.
 * parse_media_facts walks the lines once, from the first input to the second, counts the streams,
 * and hands the split text of the first video line and the first audio line to read_video and
 * read_audio. These take the codec from the first piece and find rates by the unit a piece ends
 * with, so a missing or extra piece does not shift them. A piece that does not parse is passed
 * over, and a zero width, bitrate or frame rate counts as not found yet.
 */
#include "media/stream_facts.h"

#include <charconv>
#include <cstdlib>
#include <vector>

#include "app/text.h"
#include "media/probe_parsers.h"

namespace {

// "29.97" or "25" or "1k"; strtod on a bounded copy, since from_chars for
// doubles is not in every standard library this builds with.
std::optional<double> decimal(std::string_view s) {
    // The suffix is taken off before the digits are checked, so "90k" is read as 90 and returned
    // as 90000.
    double scale = 1;
    if (!s.empty() && s.back() == 'k') {
        scale = 1000;
        s.remove_suffix(1);
    }
    // strtod would also take signs, exponents, hexadecimal, "inf" and "nan"; letting only digits
    // and dots through keeps those out.
    if (s.empty() || s.size() > 32 || s.find_first_not_of("0123456789.") != std::string_view::npos)
        return std::nullopt;
    std::string copy(s);
    char* end = nullptr;
    double value = std::strtod(copy.c_str(), &end);
    // A second dot passes the character check but stops strtod early: "1.2.3" ends after "1.2",
    // and a lone "." converts nothing. Both are refused here.
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value * scale;
}

// "h264 (High) (avc1 / 0x31637661)" -> codec "h264", profile "High". The
// codec tag's parentheses hold a " / ", a profile's never do.
void read_codec(std::string_view head, std::string& codec, std::string& profile) {
    head = trim_blanks(head);
    size_t space = head.find(' ');
    // Without a blank, space is npos and substr takes the whole head, so a bare "h264" is still a
    // codec.
    codec = std::string(head.substr(0, space));
    if (space == std::string_view::npos) return;
    std::string_view rest = trim_blanks(head.substr(space));
    // Only a parenthesis straight after the codec name is considered. In "mpeg4 (mp4v /
    // 0x7634706D)" that one is the tag, so profile is left as it was.
    if (!rest.starts_with('(')) return;
    size_t close = rest.find(')');
    if (close == std::string_view::npos) return;
    std::string_view inside = rest.substr(1, close - 1);
    if (inside.find(" / ") == std::string_view::npos) profile = std::string(inside);
}

// "WxH" at the start of a piece like "1280x720 [SAR 1:1 DAR 16:9]".
bool read_size(std::string_view piece, int64_t& width, int64_t& height) {
    piece = trim_blanks(piece);
    piece = piece.substr(0, piece.find(' '));
    size_t x = piece.find('x');
    if (x == std::string_view::npos) return false;
    // Both halves must parse before either output is written, so a failed call leaves width and
    // height untouched and the caller can go on to try the next piece.
    auto w = whole_number<uint32_t>(piece.substr(0, x));
    auto h = whole_number<uint32_t>(piece.substr(x + 1));
    if (!w || !h) return false;
    width = *w;
    height = *h;
    return true;
}

// The number before a unit: " 25 fps" with unit " fps" gives 25.
std::optional<double> number_before(std::string_view piece, std::string_view unit) {
    piece = trim_blanks(piece);
    // The piece is already trimmed, so the unit must be its very end; text after the unit makes
    // this nullopt.
    if (!piece.ends_with(unit)) return std::nullopt;
    return decimal(trim_blanks(piece.substr(0, piece.size() - unit.size())));
}

// The sample aspect of a piece "720x576 [SAR 64:45 DAR 16:9]", or of a piece
// "SAR 64:45 DAR 16:9" (the container's, printed when it differs from the
// codec's, and the one the picture is shown with): "64:45", empty for
// square pixels ("1:1") or an unset ratio ("0:1"); nullopt when the piece
// names none.
std::optional<std::string> sample_aspect_of(std::string_view piece) {
    piece = trim_blanks(piece);
    size_t at = piece.find("[SAR ");
    if (at != std::string_view::npos)
        at += 5;
    else if (piece.starts_with("SAR "))
        at = 4;
    else
        return std::nullopt;
    // at now points behind "SAR ", with or without the bracket. Cutting at the next blank or "]"
    // leaves "64:45" from "64:45 DAR 16:9]".
    std::string_view ratio = piece.substr(at);
    ratio = ratio.substr(0, ratio.find_first_of(" ]"));
    size_t colon = ratio.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto num = whole_number<uint32_t>(ratio.substr(0, colon));
    auto den = whole_number<uint32_t>(ratio.substr(colon + 1));
    if (!num || !den) return std::nullopt;
    // Empty differs from nullopt on purpose: read_video assigns an empty result, so a later "SAR
    // 1:1" piece replaces an earlier "64:45", while nullopt leaves the earlier one standing.
    if (*num == 0 || *den == 0 || *num == *den) return std::string();
    return std::string(ratio);
}

// "194 kb/s", also as the last piece of a line: "69 kb/s (default)".
int64_t kbps_of(std::string_view piece) {
    piece = trim_blanks(piece);
    // number_before wants the unit at the end, so "69 kb/s (default)" is first cut to "69 kb/s".
    // Text without a rate, such as "N/A", gives 0.
    piece = piece.substr(0, piece.find(" ("));
    auto rate = number_before(piece, " kb/s");
    return rate ? static_cast<int64_t>(*rate) : 0;
}

// Needs at least one piece, since pieces[0] is read unchecked. The pieces after the codec are each
// tried against every pattern, and those that match none are ignored.
VideoFacts read_video(const std::vector<std::string_view>& pieces) {
    VideoFacts video;
    read_codec(pieces[0], video.codec, video.profile);
    if (pieces.size() > 1) {
        std::string_view format = trim_blanks(pieces[1]);
        // "yuv420p(tv, bt709)" is stored as "yuv420p". When the second piece is already the
        // picture size, no pixel format was printed and the field is not set.
        format = format.substr(0, format.find('('));
        if (!read_size(format, video.width, video.height)) video.pixel_format = std::string(format);
    }
    // Kept aside until the loop ends, so that tbr fills in only when no piece gave a nonzero fps,
    // whichever of the two comes first.
    std::optional<double> tbr;
    for (size_t k = 1; k < pieces.size(); ++k) {
        // The first piece that reads as a size wins; once width is nonzero the later ones are not
        // tried.
        if (video.width == 0) read_size(pieces[k], video.width, video.height);
        // The last piece that names an aspect wins, which lets the container's ratio override the
        // one in the size's brackets.
        if (auto aspect = sample_aspect_of(pieces[k])) video.sample_aspect = *aspect;
        if (video.bitrate == 0) video.bitrate = kbps_of(pieces[k]);
        if (auto fps = number_before(pieces[k], " fps")) video.frame_rate = *fps;
        if (auto rate = number_before(pieces[k], " tbr")) tbr = *rate;
        if (auto ticks = number_before(pieces[k], " tbn"))
            video.time_base = static_cast<int64_t>(*ticks);
    }
    if (video.frame_rate == 0 && tbr) video.frame_rate = *tbr;
    return video;
}

AudioFacts read_audio(const std::vector<std::string_view>& pieces) {
    AudioFacts audio;
    read_codec(pieces[0], audio.codec, audio.profile);
    // A pass of its own, because the loop below stops at the sample rate and the bitrate is
    // printed after it.
    for (size_t k = 1; k < pieces.size(); ++k)
        if (audio.bitrate == 0) audio.bitrate = kbps_of(pieces[k]);
    for (size_t k = 1; k < pieces.size(); ++k) {
        auto rate = number_before(pieces[k], " Hz");
        if (!rate) continue;
        audio.sample_rate = static_cast<int64_t>(*rate);
        // The layout has no unit to know it by, only its place right after the rate: "48000 Hz,
        // stereo, fltp" gives the layout "stereo" and 2 channels.
        if (k + 1 < pieces.size()) {
            audio.layout = std::string(trim_blanks(pieces[k + 1]));
            audio.channels = channels_of_layout(audio.layout);
        }
        break;
    }
    return audio;
}

// The text after "Video: " or "Audio: " on a stream line, or empty.
std::string_view stream_body(std::string_view line, std::string_view kind) {
    std::string_view trimmed = trim_blanks(line);
    if (!trimmed.starts_with("Stream #")) return {};
    // Requiring the kind as well drops the stream mapping lines, "Stream #0:0 -> #0:0 (copy)",
    // which begin the same way.
    size_t at = trimmed.find(kind);
    return at == std::string_view::npos ? std::string_view() : trimmed.substr(at + kind.size());
}

}  // namespace

// Tries the names first, then a written count, and returns 0 for a layout it does not know.
int channels_of_layout(std::string_view layout) {
    struct Named {
        std::string_view name;
        int channels;
    };
    // The figure after the dot counts too: "5.1" is 5 + 1 = 6 channels. Names are compared whole,
    // so a variant such as "5.1(side)" needs its own entry.
    static constexpr Named kLayouts[] = {
        {"mono", 1},      {"stereo", 2}, {"2.1", 3},        {"3.0", 3},       {"3.0(back)", 3},
        {"4.0", 4},       {"quad", 4},   {"quad(side)", 4}, {"3.1", 4},       {"5.0", 5},
        {"5.0(side)", 5}, {"4.1", 5},    {"5.1", 6},        {"5.1(side)", 6}, {"6.0", 6},
        {"6.1", 7},       {"7.0", 7},    {"7.1", 8},        {"7.1(wide)", 8}, {"7.1(wide-side)", 8},
        {"downmix", 2},
    };
    for (const auto& named : kLayouts)
        if (layout == named.name) return named.channels;
    // "3 channels", or "3 channels (FL+FR+LFE)"
    size_t space = layout.find(' ');
    // "3 channels (FL+FR+LFE)" gives 3; text before the blank that is not a whole number gives 0.
    if (space != std::string_view::npos && layout.substr(space).starts_with(" channels"))
        return whole_number<int>(layout.substr(0, space)).value_or(0);
    return 0;
}

// Returns nullopt when no line starts with "Input #". Otherwise the facts exist even if no stream
// was recognised.
std::optional<MediaFacts> parse_media_facts(std::string_view description) {
    std::optional<MediaFacts> facts;
    for (std::string_view line : split_lines(description)) {
        if (line.starts_with("Input #")) {
            if (facts) break;
            facts.emplace();
            // In "Input #0, avi, from 'a.avi':" comma is 8 and from is 13, so 13 - 8 - 2 = 3
            // characters from position 10 give "avi". If no format is named both searches land on
            // the same place, which the strict comparison rejects.
            size_t comma = line.find(", ");
            size_t from = line.rfind(", from '");
            if (comma != std::string_view::npos && from != std::string_view::npos && from > comma)
                facts->container = std::string(line.substr(comma + 2, from - comma - 2));
            continue;
        }
        if (!facts) continue;
        if (!facts->duration && line.find("Duration: ") != std::string_view::npos) {
            facts->duration = duration_seconds(line);
            if (size_t at = line.find("bitrate: "); at != std::string_view::npos)
                facts->bitrate = kbps_of(line.substr(at + 9));
            continue;
        }
        if (auto body = stream_body(line, ": Video: "); !body.empty()) {
            // A cover picture is printed as a video stream; skipping it before the count keeps a
            // song with artwork from passing for a video.
            if (line.find("(attached pic)") != std::string_view::npos) continue;
            ++facts->video_streams;
            // Later streams are only counted; the facts stay those of the first.
            if (!facts->video) facts->video = read_video(split_top_level(body));
        } else if (auto sound = stream_body(line, ": Audio: "); !sound.empty()) {
            ++facts->audio_streams;
            if (!facts->audio) facts->audio = read_audio(split_top_level(sound));
        }
    }
    return facts;
}

// Keys come out in the order they are set here. A missing duration, video or audio is written as
// null, so readers find the same top-level keys each time. The video's time_base is not written.
nlohmann::ordered_json to_json(const MediaFacts& facts) {
    nlohmann::ordered_json out;
    out["container"] = facts.container;
    out["duration"] = facts.duration ? nlohmann::ordered_json(*facts.duration) : nullptr;
    out["bitrate"] = facts.bitrate;
    if (facts.video) {
        const VideoFacts& v = *facts.video;
        out["video"] = {{"codec", v.codec},
                        {"profile", v.profile},
                        {"pixelFormat", v.pixel_format},
                        {"width", v.width},
                        {"height", v.height},
                        {"frameRate", v.frame_rate},
                        {"sampleAspect", v.sample_aspect},
                        {"bitrate", v.bitrate}};
    } else {
        out["video"] = nullptr;
    }
    if (facts.audio) {
        const AudioFacts& a = *facts.audio;
        out["audio"] = {
            {"codec", a.codec},   {"profile", a.profile},   {"sampleRate", a.sample_rate},
            {"layout", a.layout}, {"channels", a.channels}, {"bitrate", a.bitrate}};
    } else {
        out["audio"] = nullptr;
    }
    out["videoStreams"] = facts.video_streams;
    out["audioStreams"] = facts.audio_streams;
    return out;
}
