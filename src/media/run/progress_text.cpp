#include "media/run/progress_text.h"

#include <cstdio>
#include <cstdlib>

#include "media/probe/probe_parsers.h"

namespace {

std::string remove_double_quotes(std::string text) {
    std::erase(text, '"');
    return text;
}

}  // namespace

// Messages are composed from quoted forms and then lose every double quote, so
// for ordinary texts the only visible change is that backslashes are doubled.
std::string progress_message(const std::string& task_id, int64_t current, int64_t total) {
    return remove_double_quotes(quoted_form(task_id) + ":::" + std::to_string(current) + "," +
                                std::to_string(total));
}

std::string progress_message(const std::string& task_id, int64_t current, int64_t total,
                             const ProgressFigures& figures) {
    char fields[96];
    int length = std::snprintf(fields, sizeof fields, ",at=%.3f,of=%.3f,run=%.3f", figures.position,
                               figures.length, figures.run);
    std::string text = progress_message(task_id, current, total) + std::string(fields, length);
    if (figures.speed) {
        std::snprintf(fields, sizeof fields, ",speed=%.4g", *figures.speed);
        text += fields;
    }
    return text;
}

std::string unknown_total_message(const std::string& task_id) {
    return remove_double_quotes(quoted_form(task_id) + ":::1,100");
}

std::string success_message(const std::string& task_id, const std::string& output_path) {
    return remove_double_quotes(quoted_form(task_id) + ":::successful," + quoted_form(output_path));
}

namespace {

// "   1.23x" -> 1.23; none for "N/A" or anything that is not a speed above 0.
std::optional<double> speed_factor(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.empty() || text.back() != 'x' || text.size() > 32) return std::nullopt;
    std::string number(text.substr(0, text.size() - 1));
    char* end = nullptr;
    double value = std::strtod(number.c_str(), &end);
    if (number.empty() || end != number.c_str() + number.size() || !(value > 0))
        return std::nullopt;
    return value;
}

}  // namespace

bool take_block_line(ProgressBlock& block, std::string_view line) {
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    std::string_view key = line.substr(0, equals);
    std::string_view value = line.substr(equals + 1);
    if (key == "out_time") {
        // N/A and the negative time before the first packet leave the last position.
        if (auto seconds = clock_seconds(value)) block.position = seconds;
    } else if (key == "speed") {
        block.speed = speed_factor(value);
    }
    return key == "progress";
}
