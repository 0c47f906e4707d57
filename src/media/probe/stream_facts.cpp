/*
 * Turns the tool's printed description of an input into structured facts, and those into JSON.
 * parse_media_facts walks the lines once and tracks, by indentation, which container, program,
 * chapter or stream a metadata or side data block belongs to. Stream lines go to read_stream_line,
 * which takes off the trailing dispositions, splits the rest at top-level commas and hands the
 * pieces to the picture or sound reader. Reading stops at a second input. The to_json overloads
 * write the result, the one for streams leaving out many of the fields that hold nothing.
 */
#include "media/probe/stream_facts.h"

#include <charconv>
#include <cstdlib>
#include <vector>

#include "app/text.h"
#include "media/probe/probe_parsers.h"

namespace {

// "29.97" or "25" or "1k"; strtod on a bounded copy, since from_chars for
// doubles is not in every standard library this builds with.
std::optional<double> decimal(std::string_view s) {
    double scale = 1;
    // The suffix multiplies by a thousand: "90k" gives 90 * 1000 = 90000.
    if (!s.empty() && s.back() == 'k') {
        scale = 1000;
        s.remove_suffix(1);
    }
    // Only digits and dots get through, because strtod would also take signs, exponents,
    // hexadecimal, "inf" and "nan". Callers that expect a minus strip it themselves.
    if (s.empty() || s.size() > 32 || s.find_first_not_of("0123456789.") != std::string_view::npos)
        return std::nullopt;
    std::string copy(s);
    char* end = nullptr;
    double value = std::strtod(copy.c_str(), &end);
    // strtod stops at the first character it cannot use, so a text like "1.2.3" leaves a rest and
    // is refused.
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value * scale;
}

// "h264 (High) (avc1 / 0x31637661)" -> codec "h264", profile "High". The
// codec tag's parentheses hold a " / ", a profile's never do.
void read_codec(std::string_view head, std::string& codec, std::string& profile) {
    head = trim_blanks(head);
    size_t space = head.find(' ');
    codec = std::string(head.substr(0, space));
    if (space == std::string_view::npos) return;
    std::string_view rest = trim_blanks(head.substr(space));
    // A profile counts only when its parentheses come right after the codec name. Otherwise the
    // caller's profile string is left as it was.
    if (!rest.starts_with('(')) return;
    size_t close = rest.find(')');
    if (close == std::string_view::npos) return;
    std::string_view inside = rest.substr(1, close - 1);
    // Just the first pair of parentheses is looked at. In "png (png / 0x20676E70)" it holds the
    // tag, so no profile is set.
    if (inside.find(" / ") == std::string_view::npos) profile = std::string(inside);
}

// "WxH" at the start of a piece like "1280x720 [SAR 1:1 DAR 16:9]".
bool read_size(std::string_view piece, int64_t& width, int64_t& height) {
    piece = trim_blanks(piece);
    piece = piece.substr(0, piece.find(' '));
    size_t x = piece.find('x');
    if (x == std::string_view::npos) return false;
    auto w = whole_number<uint32_t>(piece.substr(0, x));
    auto h = whole_number<uint32_t>(piece.substr(x + 1));
    // Both outputs are written together or not at all, so callers can try piece after piece
    // without ending up with half a size.
    if (!w || !h) return false;
    width = *w;
    height = *h;
    return true;
}

// The number before a unit: " 25 fps" with unit " fps" gives 25.
std::optional<double> number_before(std::string_view piece, std::string_view unit) {
    piece = trim_blanks(piece);
    // The unit must end the trimmed piece, so anything printed behind it, such as a disposition,
    // has to be removed beforehand.
    if (!piece.ends_with(unit)) return std::nullopt;
    return decimal(trim_blanks(piece.substr(0, piece.size() - unit.size())));
}

// The ratio a piece "720x576 [SAR 64:45 DAR 16:9]", or a piece
// "SAR 64:45 DAR 16:9" (the container's, printed when it differs from the
// codec's, and the one the picture is shown with), states as it is written:
// "64:45", "1:1", "0:1"; nullopt when the piece names none.
std::optional<std::string_view> stated_sample_aspect(std::string_view piece) {
    piece = trim_blanks(piece);
    // The two forms differ in the length to skip: 5 characters for "[SAR " and 4 for "SAR ".
    size_t at = piece.find("[SAR ");
    if (at != std::string_view::npos)
        at += 5;
    else if (piece.starts_with("SAR "))
        at = 4;
    else
        return std::nullopt;
    std::string_view ratio = piece.substr(at);
    // The ratio ends at the blank before DAR, or at the bracket when no DAR follows.
    return ratio.substr(0, ratio.find_first_of(" ]"));
}

// The sample aspect a piece states: "64:45", empty for square pixels ("1:1")
// or an unset ratio ("0:1"); nullopt when the piece names none.
std::optional<std::string> sample_aspect_of(std::string_view piece) {
    auto stated = stated_sample_aspect(piece);
    if (!stated) return std::nullopt;
    std::string_view ratio = *stated;
    size_t colon = ratio.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto num = whole_number<uint32_t>(ratio.substr(0, colon));
    auto den = whole_number<uint32_t>(ratio.substr(colon + 1));
    if (!num || !den) return std::nullopt;
    // An empty string says "stated, but nothing to correct", unlike nullopt. read_video depends on
    // this to let a later square ratio replace an earlier one. Equal halves of any value count as
    // square, and a zero on either side as unset.
    if (*num == 0 || *den == 0 || *num == *den) return std::string();
    return std::string(ratio);
}

// "194 kb/s", also as the last piece of a line: "69 kb/s (default)".
int64_t kbps_of(std::string_view piece) {
    piece = trim_blanks(piece);
    // Whatever follows " (" is cut so that the unit ends the piece. The result is 0 when no rate
    // is found, and callers take 0 as not yet known.
    piece = piece.substr(0, piece.find(" ("));
    auto rate = number_before(piece, " kb/s");
    return rate ? static_cast<int64_t>(*rate) : 0;
}

// Needs at least one piece, the codec's, which split_top_level provides even for an empty text.
VideoFacts read_video(const std::vector<std::string_view>& pieces) {
    VideoFacts video;
    read_codec(pieces[0], video.codec, video.profile);
    if (pieces.size() > 1) {
        std::string_view format = trim_blanks(pieces[1]);
        format = format.substr(0, format.find('('));
        // When no pixel format is printed, the size moves up into this second piece. read_size
        // then fills it in and the pixel format is left unset.
        if (!read_size(format, video.width, video.height)) video.pixel_format = std::string(format);
    }
    std::optional<double> tbr;
    for (size_t k = 1; k < pieces.size(); ++k) {
        // The size and the bitrate keep the first value found that is not zero, while the aspect
        // and the rates below take the last one stated.
        if (video.width == 0) read_size(pieces[k], video.width, video.height);
        // The container's ratio comes after the codec's and replaces it: "[SAR 64:45 DAR 16:9]"
        // followed by "SAR 1:1 DAR 5:4" leaves an empty aspect.
        if (auto aspect = sample_aspect_of(pieces[k])) video.sample_aspect = *aspect;
        if (video.bitrate == 0) video.bitrate = kbps_of(pieces[k]);
        if (auto fps = number_before(pieces[k], " fps")) video.frame_rate = *fps;
        if (auto rate = number_before(pieces[k], " tbr")) tbr = *rate;
        if (auto ticks = number_before(pieces[k], " tbn"))
            video.time_base = static_cast<int64_t>(*ticks);
    }
    // tbr stands in only when no usable fps was stated. This waits until the loop ends, so the
    // order of the two pieces does not matter.
    if (video.frame_rate == 0 && tbr) video.frame_rate = *tbr;
    return video;
}

AudioFacts read_audio(const std::vector<std::string_view>& pieces) {
    AudioFacts audio;
    read_codec(pieces[0], audio.codec, audio.profile);
    // The bitrate has a loop of its own because the next one stops at the sample rate, and the
    // bitrate may come after that.
    for (size_t k = 1; k < pieces.size(); ++k)
        if (audio.bitrate == 0) audio.bitrate = kbps_of(pieces[k]);
    for (size_t k = 1; k < pieces.size(); ++k) {
        auto rate = number_before(pieces[k], " Hz");
        if (!rate) continue;
        audio.sample_rate = static_cast<int64_t>(*rate);
        // The layout has no unit to tell it by; it is recognised by its place right after the
        // rate. In "44100 Hz, stereo, fltp" that is "stereo", giving 2 channels.
        if (k + 1 < pieces.size()) {
            audio.layout = std::string(trim_blanks(pieces[k + 1]));
            audio.channels = channels_of_layout(audio.layout);
        }
        break;
    }
    return audio;
}

// Dispositions the tool prints at the end of a stream line, each in
// parentheses.
constexpr std::string_view kDispositions[] = {
    "default",       "dub",          "original",         "comment",          "lyrics",
    "karaoke",       "forced",       "attached pic",     "hearing impaired", "visual impaired",
    "clean effects", "captions",     "descriptions",     "metadata",         "dependent",
    "still image",   "non-diegetic", "timed thumbnails",
};

// Takes the dispositions off the end of a stream line's body and notes the
// ones a plan needs.
std::string_view take_dispositions(std::string_view body, StreamFacts& stream, bool& cover) {
    // Works from the end backwards, one pair of parentheses a round: "(default) (forced)" gives up
    // "forced" first, then "default".
    for (;;) {
        body = trim_blanks(body);
        if (!body.ends_with(')')) return body;
        size_t open = body.rfind('(');
        if (open == std::string_view::npos) return body;
        std::string_view word = body.substr(open + 1, body.size() - open - 2);
        // Names that set no flag are matched as well, because one left in place would hide those
        // before it. An unknown word, such as the profile in "aac (LC)", ends the loop and stays
        // in the body.
        bool known = false;
        for (auto name : kDispositions) known = known || word == name;
        if (!known) return body;
        if (word == "default") stream.is_default = true;
        if (word == "forced") stream.forced = true;
        if (word == "attached pic") cover = true;
        body = body.substr(0, open);
    }
}

// "(avc1 / 0x31637661)" in the codec piece: the container's tag.
std::string codec_tag_of(std::string_view head) {
    size_t slash = head.find(" / 0x");
    if (slash == std::string_view::npos) return {};
    // Searching back from the slash finds the tag's own parenthesis and passes over a profile:
    // "h264 (High) (avc1 / 0x31637661)" gives "avc1".
    size_t open = head.rfind('(', slash);
    if (open == std::string_view::npos) return {};
    return std::string(head.substr(open + 1, slash - open - 1));
}

// Field orders as the pixel format's parentheses name them.
constexpr std::string_view kFieldOrders[] = {
    "progressive",
    "top first",
    "bottom first",
    "top coded first (swapped)",
    "bottom coded first (swapped)",
};

// "yuv420p(tv, bt709, top first)": the field order inside, or empty.
std::string field_order_of(std::string_view format_piece) {
    size_t open = format_piece.find('(');
    // The last closing parenthesis is used because two of the field orders contain parentheses
    // themselves.
    size_t close = format_piece.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return {};
    std::string_view inside = format_piece.substr(open + 1, close - open - 1);
    for (auto order : kFieldOrders) {
        // The order must be the whole content or its last entry. The comma and blank in front keep
        // it from matching the tail of a longer entry.
        if (inside == order || inside.ends_with(std::string(", ").append(order)))
            return std::string(order);
    }
    return {};
}

// The sample aspect ratio a stream line states first, as written ("1:1").
std::string stated_sample_aspect(const std::vector<std::string_view>& pieces) {
    // The first ratio wins here and stays as written, while VideoFacts takes the last and blanks
    // square ones. With "[SAR 1:1 DAR 5:4]" and then "SAR 64:45 DAR 16:9", the stream says "1:1"
    // and the video facts "64:45".
    for (size_t k = 1; k < pieces.size(); ++k)
        if (auto stated = stated_sample_aspect(pieces[k])) return std::string(*stated);
    return {};
}

StreamKind kind_of(std::string_view word) {
    if (word == "Video") return StreamKind::video;
    if (word == "Audio") return StreamKind::audio;
    if (word == "Subtitle") return StreamKind::subtitle;
    if (word == "Attachment") return StreamKind::attachment;
    // Unknown words count as data too. The cover kind does not come from here; read_stream_line
    // sets it from the disposition.
    return StreamKind::data;
}

// One stream line read: the stream, and its picture or sound facts as the
// first picture and sound of a file are given.
struct ReadStream {
    StreamFacts stream;
    // Left unset for a cover picture, so that it is neither counted as video nor taken as the
    // file's picture.
    std::optional<VideoFacts> video;
    // Left unset for a sound stream without sample rate and channels, which is marked empty
    // instead.
    std::optional<AudioFacts> audio;
};

// "Stream #0:1[0x2](eng): Audio: aac (LC), 44100 Hz, stereo, fltp (default)":
// the stream, or nullopt for a line that is none.
std::optional<ReadStream> read_stream_line(std::string_view line) {
    // The line must come trimmed, since nothing may stand before the marker.
    if (!line.starts_with("Stream #")) return std::nullopt;
    std::string_view rest = line.substr(8);
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // Drops the input number and its colon; the digits that follow are the stream's index:
    // "0:1[0x2](eng)" leaves "1[0x2](eng)".
    rest.remove_prefix(colon + 1);
    size_t digits = rest.find_first_not_of("0123456789");
    auto index = whole_number<int>(rest.substr(0, digits));
    if (!index || digits == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(digits);
    ReadStream read;
    StreamFacts& stream = read.stream;
    stream.index = *index;
    // Skips the optional stream id. Without a closing bracket, npos + 1 wraps to 0 and nothing is
    // removed, so the check for ": " below refuses the line.
    if (rest.starts_with('[')) rest.remove_prefix(std::min(rest.size(), rest.find(']') + 1));
    if (rest.starts_with('(')) {
        size_t close = rest.find(')');
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view language = rest.substr(1, close - 1);
        // "und" means undetermined and is treated like no language at all.
        if (language != "und") stream.language = std::string(language);
        rest.remove_prefix(close + 1);
    }
    if (!rest.starts_with(": ")) return std::nullopt;
    rest.remove_prefix(2);
    size_t kind_end = rest.find(": ");
    std::string_view word = rest.substr(0, kind_end);
    stream.kind = kind_of(word);
    std::string_view body = kind_end == std::string_view::npos ? "" : rest.substr(kind_end + 2);
    bool cover = false;
    // Must run before the split: with "(default)" still attached, a last piece "90k tbn (default)"
    // would not end in its unit and the time base would be lost.
    body = take_dispositions(body, stream, cover);
    auto pieces = split_top_level(body);
    if (pieces.empty()) return read;
    stream.codec_tag = codec_tag_of(pieces[0]);
    if (stream.kind == StreamKind::video) {
        VideoFacts video = read_video(pieces);
        // The stream gets its copies before the facts are moved away further down.
        stream.codec = video.codec;
        stream.profile = video.profile;
        stream.width = video.width;
        stream.height = video.height;
        stream.frame_rate = video.frame_rate;
        stream.pixel_format = video.pixel_format;
        // Read from the piece itself, because read_video cuts the parentheses off the pixel format
        // it stores.
        if (pieces.size() > 1) stream.field_order = field_order_of(trim_blanks(pieces[1]));
        stream.sample_aspect = stated_sample_aspect(pieces);
        if (cover)
            stream.kind = StreamKind::cover;
        else
            read.video = std::move(video);
    } else if (stream.kind == StreamKind::audio) {
        AudioFacts audio = read_audio(pieces);
        stream.codec = audio.codec;
        stream.profile = audio.profile;
        stream.sample_rate = audio.sample_rate;
        stream.channels = audio.channels;
        stream.layout = audio.layout;
        stream.empty = audio.sample_rate == 0 && audio.channels == 0;
        if (!stream.empty) read.audio = std::move(audio);
    } else {
        std::string ignored;
        // Other kinds keep the codec name but not a profile.
        read_codec(pieces[0], stream.codec, ignored);
    }
    return read;
}

// "displaymatrix: rotation of -90.00 degrees": the degrees.
std::optional<double> rotation_of(std::string_view side_data) {
    constexpr std::string_view kStart = "displaymatrix: rotation of ";
    if (!side_data.starts_with(kStart)) return std::nullopt;
    std::string_view number = side_data.substr(kStart.size());
    number = number.substr(0, number.find(' '));
    // decimal refuses signs, so the minus is taken off and put back: "-90.00" is read as 90 and
    // returned as -90.
    bool negative = number.starts_with('-');
    auto value = decimal(negative ? number.substr(1) : number);
    if (!value) return std::nullopt;
    return negative ? -*value : *value;
}

// "Chapter #0:1: start 1.000000, end 2.000000".
std::optional<ChapterFacts> read_chapter_line(std::string_view line) {
    if (!line.starts_with("Chapter #")) return std::nullopt;
    size_t start = line.find(": start ");
    size_t end = line.find(", end ");
    if (start == std::string_view::npos || end == std::string_view::npos || end < start)
        return std::nullopt;
    bool negative = line.substr(start + 8).starts_with('-');
    // 8 is the length of ": start ". In "Chapter #0:1: start 1.000000, end 2.000000" start is 12
    // and end is 28, so 28 - 12 - 8 = 8 characters are read from 20. A minus moves the beginning
    // by one and shortens the length by one.
    auto from =
        decimal(line.substr(start + 8 + (negative ? 1 : 0), end - start - 8 - (negative ? 1 : 0)));
    auto to = decimal(trim_blanks(line.substr(end + 6)));
    if (!from || !to) return std::nullopt;
    // The title stays empty until parse_media_facts meets it in the chapter's metadata.
    return ChapterFacts{negative ? -*from : *from, *to, ""};
}

size_t indent_of(std::string_view line) {
    size_t blanks = line.find_first_not_of(' ');
    return blanks == std::string_view::npos ? line.size() : blanks;
}

// Whose block a "Metadata:" or "Side data:" line opens.
enum class Owner { container, program, chapter, stream };

}  // namespace

int channels_of_layout(std::string_view layout) {
    struct Named {
        std::string_view name;
        int channels;
    };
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
    // Layouts without a listed name are printed as a count, which is read up to the blank.
    // Anything else gives 0, meaning unknown.
    if (space != std::string_view::npos && layout.substr(space).starts_with(" channels"))
        return whole_number<int>(layout.substr(0, space)).value_or(0);
    return 0;
}

// Returns nullopt when no "Input #" line is found. The order of the tests in the loop matters:
// lines inside an open block are used up first, so a tag that looks like a stream or duration line
// is not taken for one.
std::optional<MediaFacts> parse_media_facts(std::string_view description) {
    std::optional<MediaFacts> facts;
    Owner owner = Owner::container;
    size_t owner_indent = 0;
    enum class Block { none, metadata, side_data } block = Block::none;
    Owner block_owner = Owner::container;
    size_t block_indent = 0;
    std::string* last_value = nullptr;  // where a continued value goes on
    for (std::string_view line : split_lines(description)) {
        if (line.starts_with("Input #")) {
            if (facts) break;
            facts.emplace();
            size_t comma = line.find(", ");
            size_t from = line.rfind(", from '");
            // The name lies between the first ", " and the last ", from '". In "Input #0, mov,mp4,
            // from 'a.mp4':" these are at 8 and 17, so 17 - 8 - 2 = 7 characters give "mov,mp4";
            // the comma inside has no blank after it.
            if (comma != std::string_view::npos && from != std::string_view::npos && from > comma)
                facts->container = std::string(line.substr(comma + 2, from - comma - 2));
            continue;
        }
        if (!facts) continue;
        size_t indent = indent_of(line);
        std::string_view text = trim_blanks(line);
        // A line belongs to the block while it is indented deeper than the block's heading. A
        // blank line or a shallower one closes the block and is then tested as an ordinary line.
        if (block != Block::none && indent > block_indent && !text.empty()) {
            if (block == Block::side_data) {
                if (auto degrees = rotation_of(text); degrees && block_owner == Owner::stream)
                    facts->streams.back().rotation = *degrees;
                continue;
            }
            size_t colon = text.find(':');
            if (colon == std::string_view::npos) continue;
            std::string key = ascii_lower(std::string(trim_blanks(text.substr(0, colon))));
            std::string value(trim_blanks(text.substr(colon + 1)));
            // A value of several lines goes on under an empty key.
            if (key.empty()) {
                // A line ": second" after "comment : first" makes "first", a line break and
                // "second". If the value before it was not kept, its continuation is dropped too.
                if (last_value) last_value->append("\n").append(value);
                continue;
            }
            // Reset before the key is examined, so the continuation of an ignored key cannot end
            // up on an older value.
            last_value = nullptr;
            if (block_owner == Owner::container) {
                facts->tags.emplace_back(key, std::move(value));
                // The pointer refers into a growing list, so it is taken again after each
                // addition. Leaving the block clears it before streams or chapters are added.
                last_value = &facts->tags.back().second;
            } else if (block_owner == Owner::chapter && key == "title") {
                facts->chapters.back().title = std::move(value);
                last_value = &facts->chapters.back().title;
            } else if (block_owner == Owner::stream) {
                StreamFacts& stream = facts->streams.back();
                // Other stream tags are ignored: field is then null, and so is last_value.
                std::string* field = key == "title"      ? &stream.title
                                     : key == "filename" ? &stream.filename
                                     : key == "mimetype" ? &stream.mimetype
                                                         : nullptr;
                if (field) *field = std::move(value);
                last_value = field;
            }
            continue;
        }
        block = Block::none;
        last_value = nullptr;
        if (text == "Metadata:" || text == "Side data:") {
            block = text == "Metadata:" ? Block::metadata : Block::side_data;
            block_indent = indent;
            // A heading deeper than the last owner's line belongs to that owner, otherwise to the
            // container. After a stream at indent 2, "Metadata:" at 4 is the stream's, while at 2
            // it is the container's.
            block_owner = indent > owner_indent ? owner : Owner::container;
            continue;
        }
        if (auto read = read_stream_line(text)) {
            owner = Owner::stream;
            owner_indent = indent;
            if (read->video) ++facts->video_streams;
            if (read->audio) ++facts->audio_streams;
            // The first picture and the first sound represent the file; later ones are counted and
            // listed as streams.
            if (read->video && !facts->video) facts->video = std::move(read->video);
            if (read->audio && !facts->audio) facts->audio = std::move(read->audio);
            facts->streams.push_back(std::move(read->stream));
            continue;
        }
        if (auto chapter = read_chapter_line(text)) {
            owner = Owner::chapter;
            owner_indent = indent;
            facts->chapters.push_back(std::move(*chapter));
            continue;
        }
        if (text.starts_with("Program ")) {
            // A program's tags are not stored, but it must become the owner, or its metadata would
            // go to whatever came before it.
            owner = Owner::program;
            owner_indent = indent;
            continue;
        }
        if (!facts->duration && text.starts_with("Duration: ")) {
            facts->duration = duration_seconds(text);
            // 9 is the length of "bitrate: ". A bitrate of "N/A" is no number and gives 0.
            if (size_t at = text.find("bitrate: "); at != std::string_view::npos)
                facts->bitrate = kbps_of(text.substr(at + 9));
            continue;
        }
    }
    return facts;
}

nlohmann::ordered_json to_json(const MediaFacts& facts) {
    nlohmann::ordered_json out;
    out["container"] = facts.container;
    // An unknown duration is written as null, so a reader can tell it from a length of zero.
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
    // Created as an array first, so that a file without streams gives an empty list and not null.
    // The chapters and the tags object are set up the same way.
    out["streams"] = nlohmann::ordered_json::array();
    for (const StreamFacts& stream : facts.streams) out["streams"].push_back(to_json(stream));
    out["chapters"] = nlohmann::ordered_json::array();
    for (const ChapterFacts& chapter : facts.chapters)
        out["chapters"].push_back(
            {{"start", chapter.start}, {"end", chapter.end}, {"title", chapter.title}});
    out["tags"] = nlohmann::ordered_json::object();
    // A repeated tag overwrites the earlier value, so the last one printed wins.
    for (const auto& [key, value] : facts.tags) out["tags"][key] = value;
    return out;
}

// Fields that are empty, false or zero are left out: a file's facts travel
// with every row of a list the page keeps.
nlohmann::ordered_json to_json(const StreamFacts& stream) {
    nlohmann::ordered_json out;
    auto text = [&out](const char* key, const std::string& value) {
        if (!value.empty()) out[key] = value;
    };
    auto flag = [&out](const char* key, bool value) {
        if (value) out[key] = true;
    };
    // Index, kind and codec are written without a check, even when the codec is empty.
    out["index"] = stream.index;
    out["kind"] = kind_name(stream.kind);
    out["codec"] = stream.codec;
    text("profile", stream.profile);
    text("codecTag", stream.codec_tag);
    text("language", stream.language);
    text("title", stream.title);
    flag("default", stream.is_default);
    flag("forced", stream.forced);
    if (stream.kind == StreamKind::video || stream.kind == StreamKind::cover) {
        // Size and frame rate are written even at zero, as are the sample rate and channels of
        // sound below.
        out["width"] = stream.width;
        out["height"] = stream.height;
        out["frameRate"] = stream.frame_rate;
        text("sampleAspect", stream.sample_aspect);
        text("fieldOrder", stream.field_order);
        text("pixelFormat", stream.pixel_format);
        // A missing rotation therefore means the picture is not turned.
        if (stream.rotation != 0) out["rotation"] = stream.rotation;
    } else if (stream.kind == StreamKind::audio) {
        out["sampleRate"] = stream.sample_rate;
        out["channels"] = stream.channels;
        text("layout", stream.layout);
        flag("empty", stream.empty);
    } else if (stream.kind == StreamKind::attachment) {
        text("filename", stream.filename);
        text("mimetype", stream.mimetype);
    }
    return out;
}

std::string_view kind_name(StreamKind kind) {
    switch (kind) {
        case StreamKind::video:
            return "video";
        case StreamKind::audio:
            return "audio";
        case StreamKind::subtitle:
            return "subtitle";
        case StreamKind::attachment:
            return "attachment";
        case StreamKind::data:
            return "data";
        case StreamKind::cover:
            return "cover";
    }
    // Reached only for a value outside the enumerators; it gives the same fallback as kind_of.
    return "data";
}
