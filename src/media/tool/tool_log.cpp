#include "media/tool/tool_log.h"

#include <algorithm>
#include <array>

#include "app/text.h"
#include "media/run/failure_text.h"

namespace {

// What the tool writes when it cannot write its output.
constexpr std::array kWriteFailures = {
    "No space left on device", "Disk quota exceeded",
    "File too large",          "Error writing trailer",
    "Error closing file",      "av_interleaved_write_frame()",
    "Error muxing a packet",   "Error submitting a packet to the muxer",
};

bool is_status_line(std::string_view line) {
    return line.starts_with("frame=") || line.starts_with("size=") || line.starts_with("video:") ||
           line.starts_with("[out#");
}

// The stream plan the tool prints, one line per stream, and its repeat notes
// would push the telling lines out.
bool is_plan_line(std::string_view line) {
    return line.starts_with("Stream mapping:") ||
           (line.starts_with("Stream #") && line.find("->") != std::string_view::npos) ||
           line.starts_with("Press [q]") || line.starts_with("Last message repeated");
}

}  // namespace

void ToolLog::feed(std::string_view bytes) {
    for (char c : bytes) {
        if (c == '\n' || c == '\r') {
            take(std::move(partial_));
            partial_.clear();
        } else if (partial_.size() < kLongestLine) {
            partial_ += c;
        }
    }
}

void ToolLog::finish() {
    take(std::move(partial_));
    partial_.clear();
}

void ToolLog::take(std::string line) {
    std::string text(trim_blanks(to_utf8_lossy(line)));
    if (text.empty()) return;
    if (!duration_line_ && text.find("Duration") != std::string::npos) duration_line_ = text;
    if (!inputs_described_) {
        if (text.starts_with("Stream mapping:") || text.starts_with("Output #"))
            inputs_described_ = true;
        else if (input_description_.size() + text.size() < kLongestDescription)
            input_description_ += text + "\n";
    }
    if (!write_failure_) {
        for (const char* marker : kWriteFailures) {
            if (text.find(marker) != std::string::npos) {
                write_failure_ = text;
                break;
            }
        }
    }
    // The closing "Conversion failed!" says less than the line before it, and
    // an encoder's statistics would push the telling lines out.
    if (is_status_line(text) || is_plan_line(text) || is_encoder_statistics(text) ||
        text == "Conversion failed!")
        return;
    last_lines_.push_back(std::move(text));
    if (last_lines_.size() > kKeptLines) last_lines_.pop_front();
}

std::vector<std::string> ToolLog::failure_lines() const {
    std::vector<std::string> lines;
    if (write_failure_ &&
        std::find(last_lines_.begin(), last_lines_.end(), *write_failure_) == last_lines_.end())
        lines.push_back(*write_failure_);
    lines.insert(lines.end(), last_lines_.begin(), last_lines_.end());
    return lines;
}
