#include "media/run/job_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "media/files/free_name.h"
#include "media/files/path_parts.h"
#include "platform/work_files.h"

namespace {

// The tool's formats that write numbered pieces whatever their name.
bool numbers_pieces(const std::string& format) {
    return format == "segment" || format == "ssegment" || format == "stream_segment";
}

// Extensions for which the tool picks its picture-sequence format when no
// format is given: a pattern there is numbered too, a plain name is one picture.
bool picture_sequence_extension(const std::string& extension) {
    for (const char* known : {"png", "jpg", "jpeg", "bmp", "tif", "tiff"})
        if (extension == known) return true;
    return false;
}

// The format given for the output ("-f" among the options after the last
// input), or "" when the tool is to choose it by the name.
std::string output_format(const std::vector<std::string>& args) {
    size_t options_start = 0;
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-i") options_start = i + 2;
    std::string format;
    for (size_t i = options_start; i + 2 < args.size(); ++i)
        if (args[i] == "-f") format = args[i + 1];
    return format;
}

// A numbered pattern's folder and file name up to its field, as the tool
// reads them.
std::string pattern_head(const NumberedPattern& pattern) {
    return pattern_literal(join_path(pattern.folder, pattern.before));
}

// The number text of a piece's file name, or empty when it is not a piece.
std::string piece_number(const std::string& name, const NumberedPattern& parts) {
    if (name.size() <= parts.before.size() + parts.after.size() ||
        !name.starts_with(parts.before) || !name.ends_with(parts.after))
        return "";
    std::string middle =
        name.substr(parts.before.size(), name.size() - parts.before.size() - parts.after.size());
    return middle.find_first_not_of("0123456789") == std::string::npos ? middle : "";
}

// The numbers of the pattern's pieces that exist in its folder.
std::vector<std::string> existing_numbers(const NumberedPattern& parts) {
    std::vector<std::string> numbers;
    std::error_code error;
    std::filesystem::directory_iterator listing(parts.folder.empty() ? "." : parts.folder, error);
    for (; !error && listing != std::filesystem::directory_iterator(); listing.increment(error)) {
        std::string number = piece_number(listing->path().filename().string(), parts);
        if (!number.empty()) numbers.push_back(number);
    }
    return numbers;
}

// The pattern with " (n)" where a file manager's copy number would go: after
// the source's name, before the piece numbering. n = 1 is the pattern itself.
NumberedPattern numbered_pattern(const NumberedPattern& parts, int n) {
    if (n == 1) return parts;
    size_t insert_at = parts.before.rfind("_分割_");
    if (insert_at == std::string::npos) {
        insert_at = parts.before.size();
        while (insert_at > 0 &&
               std::string("_- ").find(parts.before[insert_at - 1]) != std::string::npos)
            --insert_at;
    }
    NumberedPattern numbered = parts;
    numbered.before = parts.before.substr(0, insert_at) + " (" + std::to_string(n) + ")" +
                      parts.before.substr(insert_at);
    return numbered;
}

std::string piece_path(const NumberedPattern& parts, const std::string& number) {
    return join_path(parts.folder, parts.before + number + parts.after);
}

}  // namespace

OutputKind output_kind(const std::vector<std::string>& args) {
    if (args.empty()) return OutputKind::other;
    const std::string& output = args.back();
    const std::string format = output_format(args);
    bool address = !output.starts_with('/') && output.find("://") != std::string::npos;
    if (output == "-" || output.starts_with("pipe:") || address || output == "/dev/null" ||
        format == "null")
        return OutputKind::other;
    if (numbers_pieces(format)) return OutputKind::pattern;
    bool pictures =
        format == "image2" || (format.empty() && picture_sequence_extension(extension_of(output)));
    return pictures && read_pattern(output) ? OutputKind::pattern : OutputKind::one_file;
}

std::string NumberedPattern::text() const {
    return pattern_head(*this) + field + pattern_literal(after);
}

std::string NumberedPattern::shown() const {
    return join_path(folder, before) + field + after;
}

std::string NumberedPattern::piece(size_t number) const {
    size_t width = 0;
    for (char c : field)
        if (c >= '0' && c <= '9') width = width * 10 + static_cast<size_t>(c - '0');
    std::string digits = std::to_string(number);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return piece_path(*this, digits);
}

std::optional<NumberedPattern> read_pattern(const std::string& text) {
    // Read the way the tool reads it: "%" then digits, then "d" for the
    // field or "%" for a "%" of the name.
    std::string literal;
    std::string field;
    size_t field_at = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            literal += text[i];
            continue;
        }
        size_t end = i + 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end == text.size()) return std::nullopt;
        if (text[end] == '%') {
            literal += '%';
        } else if (text[end] == 'd' && field.empty()) {
            field = text.substr(i, end + 1 - i);
            field_at = literal.size();
        } else {
            return std::nullopt;
        }
        i = end;
    }
    size_t slash = literal.rfind('/');
    if (field.empty() || (slash != std::string::npos && slash >= field_at)) return std::nullopt;
    NumberedPattern pattern;
    pattern.folder = parent_of(literal.substr(0, field_at));
    size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    pattern.before = literal.substr(name_start, field_at - name_start);
    pattern.field = field;
    pattern.after = literal.substr(field_at);
    return pattern;
}

std::string pattern_literal(const std::string& text) {
    std::string written;
    for (char c : text) {
        if (c == '%') written += '%';
        written += c;
    }
    return written;
}

std::string part_path(const std::string& final_path) {
    std::string extension = extension_of(final_path);
    return work_path(parent_of(final_path), ".part" + (extension.empty() ? "" : "." + extension));
}

std::vector<std::string> pieces_of(const std::string& pattern) {
    auto parts = read_pattern(pattern);
    if (!parts) return {};
    std::vector<std::string> numbers = existing_numbers(*parts);
    std::sort(numbers.begin(), numbers.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    std::vector<std::string> pieces;
    for (const auto& number : numbers) pieces.push_back(piece_path(*parts, number));
    return pieces;
}

Result<std::string> claim_piece_set(const std::string& written_pattern,
                                    const std::string& wanted_pattern) {
    auto written = read_pattern(written_pattern);
    auto wanted = read_pattern(wanted_pattern);
    if (!written || !wanted) return fail("not a numbered pattern");
    std::vector<std::string> numbers = existing_numbers(*written);
    if (numbers.empty()) return fail("the job made no piece");
    for (int n = 1; n < 10000; ++n) {
        NumberedPattern candidate = numbered_pattern(*wanted, n);
        if (!existing_numbers(candidate).empty()) continue;
        std::vector<std::string> claimed;
        int error = 0;
        for (const auto& number : numbers) {
            error = move_no_replace(piece_path(*written, number), piece_path(candidate, number));
            if (error != 0) break;
            claimed.push_back(number);
        }
        if (error == 0) return candidate.text();
        // Another job took one of the names meanwhile: the whole set goes back
        // to the work folder and tries the next pattern.
        for (const auto& number : claimed)
            move_no_replace(piece_path(candidate, number), piece_path(*written, number));
        if (error != EEXIST) return fail(std::strerror(error));
    }
    return fail(std::strerror(EEXIST));
}

Result<std::string> claim_free_name(const std::string& temporary, const std::string& wanted) {
    std::string candidate = wanted;
    for (int n = 2; n < 10000; ++n) {
        int error = move_no_replace(temporary, candidate);
        if (error == 0) return candidate;
        if (error != EEXIST) return fail(std::strerror(error));
        candidate = numbered_path(wanted, n);
    }
    return fail(std::strerror(EEXIST));
}
