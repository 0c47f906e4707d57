/*
 * Reads the text the encoder tool prints about its inputs: lengths, frame sizes, stream counts and
 * where the part of an input lies. The text is first narrowed by input_description or
 * input_sections, then cut by split_lines, and single lines go to the small readers. Two clock
 * readers stand side by side: read_duration gives whole seconds and can fail with an error, while
 * clock_seconds keeps the fraction and answers none. Nothing is kept between calls, and the string
 * views returned point into the caller's text, which must outlive them.
 */
#include "media/probe/probe_parsers.h"

#include <charconv>
#include <limits>

#include "app/text.h"

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int two_digits(std::string_view s, size_t at) {
    // Both characters must exist and be digits, which callers check first. "47" gives 4 * 10 + 7.
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

// A whole number, with a plus sign allowed as the tool may write one.
template <typename Number>
std::optional<Number> parse_number(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    return whole_number<Number>(s);
}

// Reads 1 or 2 digits at pos, advancing it.
std::optional<int> one_or_two_digits(std::string_view s, size_t& pos) {
    size_t start = pos;
    while (pos < s.size() && pos - start < 2 && is_digit(s[pos])) ++pos;
    if (pos == start) return std::nullopt;
    return *parse_number<int>(s.substr(start, pos - start));
}

// "H:MM:SS" with minutes below 60 and seconds up to 60 (a leap second), nothing
// left over. Hours are not capped: recordings of a day or longer are ordinary.
std::optional<uint32_t> parse_clock(std::string_view word) {
    size_t colon = word.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    // parse_number lets a leading plus through, so the digits are checked here first: "+1:00:00"
    // is refused.
    for (char c : word.substr(0, colon))
        if (!is_digit(c)) return std::nullopt;
    auto hours = parse_number<uint64_t>(word.substr(0, colon));
    size_t pos = colon + 1;
    auto minutes = one_or_two_digits(word, pos);
    // Minutes stop after two digits, so a third one sits where the colon must be: "1:234:00" fails
    // here.
    if (!hours || !minutes || pos >= word.size() || word[pos] != ':') return std::nullopt;
    ++pos;
    auto seconds = one_or_two_digits(word, pos);
    if (!seconds || pos != word.size() || *minutes > 59 || *seconds > 60) return std::nullopt;
    uint64_t total = *hours * 3600 + static_cast<uint64_t>(*minutes * 60 + *seconds);
    // A huge hour count can wrap the 64-bit total, so the hours are bounded as well as the total.
    // The longest clock accepted is "1193046:28:15": 4294965600 + 1695 = 4294967295, the largest
    // 32-bit value.
    if (*hours > std::numeric_limits<uint32_t>::max() ||
        total > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return static_cast<uint32_t>(total);
}

// Three outcomes: seconds, an empty optional when only blanks are left to read, or a failure for a
// word that is no clock, such as "N/A,".
Result<std::optional<uint32_t>> read_duration(std::string_view line) {
    const std::string_view marker = "Duration: ";
    size_t at = line.rfind(marker);
    // A line without the marker is read from its start. parse_media_info can pass one, since it
    // looks for "Duration:" without the blank.
    std::string_view rest = at == std::string_view::npos ? line : line.substr(at + marker.size());
    const char* blanks = " \t\r\n\f\v";
    size_t word_start = rest.find_first_not_of(blanks);
    if (word_start == std::string_view::npos) return std::optional<uint32_t>();
    std::string_view word = rest.substr(word_start);
    word = word.substr(0, word.find_first_of(blanks));
    // Cutting at the dot drops the fraction together with the comma behind it: "00:01:02.50,"
    // becomes "00:01:02", 62 seconds. The fraction is cut off, not rounded.
    word = word.substr(0, word.find('.'));
    auto seconds = parse_clock(word);
    if (!seconds) return fail("Failed to parse duration");
    return std::optional<uint32_t>(*seconds);
}

struct FrameSize {
    int64_t width = 0;
    int64_t height = 0;
};

Result<FrameSize> read_frame_size(std::string_view line) {
    auto pieces = split_top_level(line);
    // The size is expected in the third piece, after codec and pixel format; "yuv420p(tv, bt709)"
    // counts as one piece. A shorter line gives 0 by 0 and no error.
    if (pieces.size() < 3) return FrameSize{};
    std::string_view size = trim_blanks(pieces[2]);
    size = size.substr(0, size.find(' '));
    size_t x = size.find('x');
    // With no x, or with two, the text is no size and gives 0 by 0. With exactly one, a half that
    // is no number is an error.
    if (x == std::string_view::npos || size.find('x', x + 1) != std::string_view::npos)
        return FrameSize{};
    // Sizes are whole numbers without a sign: "-40" is not a height.
    auto width = parse_number<uint32_t>(size.substr(0, x));
    if (!width) return fail("Failed to parse width");
    auto height = parse_number<uint32_t>(size.substr(x + 1));
    if (!height) return fail("Failed to parse height");
    return FrameSize{*width, *height};
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    // A newline at the very end adds no empty line, but empty lines in between are kept, so line
    // positions still match the text.
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

int64_t parse_time_to_sec(std::string_view line) {
    // Adding 8 on the left avoids subtracting from an unsigned size, which would wrap for short
    // lines. In "123:04:05" the match starts at the 2: 23 * 3600 + 4 * 60 + 5 = 83045.
    for (size_t i = 0; i + 8 <= line.size(); ++i) {
        if (is_digit(line[i]) && is_digit(line[i + 1]) && line[i + 2] == ':' &&
            is_digit(line[i + 3]) && is_digit(line[i + 4]) && line[i + 5] == ':' &&
            is_digit(line[i + 6]) && is_digit(line[i + 7])) {
            return two_digits(line, i) * 3600LL + two_digits(line, i + 3) * 60LL +
                   two_digits(line, i + 6);
        }
    }
    return -1;
}

std::optional<double> clock_seconds(std::string_view text) {
    size_t first = text.find(':');
    size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    // The colons must lie three apart, leaving two places for minutes, and two more characters
    // must follow the second. This keeps the fixed offsets below inside the text.
    if (first == 0 || first == std::string_view::npos || second != first + 3 ||
        text.size() < second + 3)
        return std::nullopt;
    auto digits = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (!is_digit(text[i])) return false;
        return true;
    };
    std::string_view fraction = text.substr(second + 3);
    // The fraction is either missing or a dot with at least one digit, so "1:02:03." is refused.
    if (!digits(0, first) || !digits(first + 1, second) || !digits(second + 1, second + 3) ||
        (!fraction.empty() &&
         (fraction.size() < 2 || fraction[0] != '.' || !digits(second + 4, text.size()))))
        return std::nullopt;
    if (first > 9) return std::nullopt;  // no such length, and no overflow below
    double hours = 0;
    for (size_t i = 0; i < first; ++i) hours = hours * 10 + (text[i] - '0');
    double seconds = hours * 3600 + two_digits(text, first + 1) * 60 + two_digits(text, second + 1);
    double scale = 0.1;
    // A digit weighs a tenth of the one before it: "0:01:02.25" gives 62 + 0.2 + 0.05 = 62.25.
    for (size_t i = second + 4; i < text.size(); ++i, scale /= 10)
        seconds += (text[i] - '0') * scale;
    return seconds;
}

std::optional<double> duration_seconds(std::string_view line) {
    std::string_view marker = "Duration: ";
    size_t at = line.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view word = line.substr(at + marker.size());
    // "N/A" has no colon, so clock_seconds turns it into none, where read_duration reports a
    // failure.
    return clock_seconds(word.substr(0, word.find(',')));
}

std::string path_format(const std::string& path) {
    size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(dot + 1);
}

std::string_view input_description(std::string_view text) {
    size_t end = text.size();
    for (std::string_view marker : {"\nStream mapping:", "\nOutput #0"}) {
        size_t at = text.find(marker);
        // The earlier marker wins, whichever is searched first. The newline that opens the marker
        // stays in the result, hence the + 1.
        if (at != std::string_view::npos && at + 1 < end) end = at + 1;
    }
    return text.substr(0, end);
}

std::vector<std::string_view> split_top_level(std::string_view text) {
    std::vector<std::string_view> pieces;
    // One counter serves both kinds of bracket. A closer without an opener is ignored; an opener
    // that is not closed keeps the remaining commas in one piece.
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '(' || c == '[') {
            ++depth;
        } else if ((c == ')' || c == ']') && depth > 0) {
            --depth;
        } else if (c == ',' && depth == 0) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The rest is added even when empty, so there is at least one piece and callers may read the
    // first without a check.
    pieces.push_back(text.substr(start));
    return pieces;
}

Result<MediaInfo> parse_media_info(std::string_view text, const std::string& path) {
    MediaInfo info;
    info.format = path_format(path);
    auto lines = split_lines(input_description(text));
    for (std::string_view line : lines) {
        if (line.find("Duration:") == std::string_view::npos) continue;
        auto duration = read_duration(line);
        if (!duration) return fail(duration.error());
        // Failure was handled above; the value inside may still be an absent duration and is
        // passed on as such.
        info.duration = *duration;
        break;
    }
    for (std::string_view line : lines) {
        if (line.find("Video:") == std::string_view::npos) continue;
        auto size = read_frame_size(line);
        if (!size) return fail(size.error());
        info.width = size->width;
        info.height = size->height;
        break;
    }
    return info;
}

namespace {

// The input number of a line "Input #N, ...", or npos.
size_t input_number(std::string_view line) {
    const std::string_view prefix = "Input #";
    if (!line.starts_with(prefix)) return std::string_view::npos;
    size_t number = 0;
    auto [end, error] =
        std::from_chars(line.data() + prefix.size(), line.data() + line.size(), number);
    // A comma and a blank must follow the number. A missing number, a sign or a value too large
    // for size_t makes from_chars report an error.
    if (error != std::errc() ||
        std::string_view(end, line.data() + line.size()).substr(0, 2) != ", ")
        return std::string_view::npos;
    return number;
}

}  // namespace

std::vector<std::string_view> input_sections(std::string_view text, size_t count) {
    std::vector<std::string_view> sections(count);
    size_t current = std::string_view::npos;
    size_t start = 0;
    auto close_section = [&](size_t end) {
        // The first section of a number wins; repeats and numbers of count or above are dropped.
        // npos is not below any count, so closing with no section open does nothing.
        if (current < count && sections[current].empty())
            sections[current] = text.substr(start, end - start);
        current = std::string_view::npos;
    };
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        end = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(pos, end - pos);
        if (line.starts_with("Stream mapping:") || line.starts_with("Output #")) {
            close_section(pos);
            return sections;
        }
        size_t number = input_number(line);
        if (number != std::string_view::npos) {
            // An input line ends the section before it even when its own number is out of range,
            // so its text does not run into another input's.
            close_section(pos);
            current = number;
            start = pos;
        }
        pos = end;
    }
    close_section(text.size());
    return sections;
}

StreamCounts count_streams(std::string_view description) {
    StreamCounts counts;
    for (std::string_view line : split_lines(description)) {
        size_t stream = line.find("Stream #");
        // Only spaces may stand before the marker, so the same words inside a metadata value are
        // not counted.
        if (stream == std::string_view::npos ||
            line.substr(0, stream).find_first_not_of(' ') != std::string_view::npos)
            continue;
        if (line.find(": Video: ") != std::string_view::npos) {
            if (line.find("(attached pic)") != std::string_view::npos)
                ++counts.cover;
            else
                ++counts.video;
        } else if (line.find(": Audio: ") != std::string_view::npos) {
            ++counts.audio;
        }
    }
    return counts;
}

size_t count_video_streams(std::string_view description) {
    StreamCounts counts = count_streams(description);
    return static_cast<size_t>(counts.video + counts.cover);
}
