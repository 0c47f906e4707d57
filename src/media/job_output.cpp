#include "media/job_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>

#include "media/free_name.h"
#include "media/path_parts.h"
#include "platform/work_files.h"

namespace {

// The printf-style number field that the tool fills in, e.g. "%3d" or "%03d"
// (the tool pads the number with zeros either way).
const std::regex number_field("%0?[0-9]*d");

// A numbered pattern split around its number field.
struct PatternParts {
    std::string folder;
    std::string before;  // file name up to the field
    std::string field;
    std::string after;
};

std::optional<PatternParts> split_pattern(const std::string& pattern) {
    std::string name = file_name_of(pattern);
    std::smatch match;
    if (!std::regex_search(name, match, number_field)) return std::nullopt;
    return PatternParts{parent_of(pattern), match.prefix().str(), match.str(),
                        match.suffix().str()};
}

// The number text of a piece's file name, or empty when it is not a piece.
std::string piece_number(const std::string& name, const PatternParts& parts) {
    if (name.size() <= parts.before.size() + parts.after.size() ||
        !name.starts_with(parts.before) || !name.ends_with(parts.after))
        return "";
    std::string middle =
        name.substr(parts.before.size(), name.size() - parts.before.size() - parts.after.size());
    return middle.find_first_not_of("0123456789") == std::string::npos ? middle : "";
}

// The numbers of the pattern's pieces that exist in its folder.
std::vector<std::string> existing_numbers(const PatternParts& parts) {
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
PatternParts numbered_pattern(const PatternParts& parts, int n) {
    if (n == 1) return parts;
    size_t insert_at = parts.before.rfind("_分割_");
    if (insert_at == std::string::npos) {
        insert_at = parts.before.size();
        while (insert_at > 0 &&
               std::string("_- ").find(parts.before[insert_at - 1]) != std::string::npos)
            --insert_at;
    }
    PatternParts numbered = parts;
    numbered.before = parts.before.substr(0, insert_at) + " (" + std::to_string(n) + ")" +
                      parts.before.substr(insert_at);
    return numbered;
}

std::string joined(const PatternParts& parts) {
    return join_path(parts.folder, parts.before + parts.field + parts.after);
}

std::string piece_path(const PatternParts& parts, const std::string& number) {
    return join_path(parts.folder, parts.before + number + parts.after);
}

}  // namespace

OutputKind output_kind(const std::string& output) {
    if (output == "-" || output.starts_with("pipe:") || output.find("://") != std::string::npos ||
        output.starts_with("/dev/"))
        return OutputKind::other;
    if (std::regex_search(file_name_of(output), number_field)) return OutputKind::pattern;
    return OutputKind::one_file;
}

std::string part_path(const std::string& final_path) {
    std::string extension = extension_of(final_path);
    return work_path(parent_of(final_path), ".part" + (extension.empty() ? "" : "." + extension));
}

std::vector<std::string> pieces_of(const std::string& pattern) {
    auto parts = split_pattern(pattern);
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
    auto written = split_pattern(written_pattern);
    auto wanted = split_pattern(wanted_pattern);
    if (!written || !wanted) return fail("not a numbered pattern");
    std::vector<std::string> numbers = existing_numbers(*written);
    if (numbers.empty()) return fail("the job made no piece");
    for (int n = 1; n < 10000; ++n) {
        PatternParts candidate = numbered_pattern(*wanted, n);
        if (!existing_numbers(candidate).empty()) continue;
        std::vector<std::string> claimed;
        int error = 0;
        for (const auto& number : numbers) {
            error = move_no_replace(piece_path(*written, number), piece_path(candidate, number));
            if (error != 0) break;
            claimed.push_back(number);
        }
        if (error == 0) return joined(candidate);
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
