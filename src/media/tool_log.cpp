/*
 * Splits ffmpeg's error stream into lines and keeps only what is needed later, in bounded memory.
 * feed gathers bytes in partial_ and passes each ended line to take, which sorts it into the
 * duration line, the input description, the first write failure and the last lines. finish must
 * follow the last feed, or an unended line is lost; failure_reason then reads the result.
 */
#include "media/tool_log.h"

#include <array>

#include "app/text.h"

namespace {

// What the tool writes when it cannot write its output.
constexpr std::array kWriteFailures = {
    "No space left on device", "Disk quota exceeded",
    "File too large",          "Error writing trailer",
    "Error closing file",      "av_interleaved_write_frame()",
    "Error muxing a packet",   "Error submitting a packet to the muxer",
};

// Those of the write failures that mean a full disk or quota.
constexpr std::array kFullDisk = {"No space left on device", "Disk quota exceeded"};

bool is_status_line(std::string_view line) {
    return line.starts_with("frame=") || line.starts_with("size=") || line.starts_with("video:") ||
           line.starts_with("[out#");
}

}  // namespace

void ToolLog::feed(std::string_view bytes) {
    for (char c : bytes) {
        if (c == '\n' || c == '\r') {
            take(std::move(partial_));
            // A moved-from string has no specified content, so it is cleared before the next line.
            partial_.clear();
        } else if (partial_.size() < kLongestLine) {
            // Bytes past the limit are dropped, but the shortened line is still taken at its end.
            partial_ += c;
        }
    }
}

void ToolLog::finish() {
    take(std::move(partial_));
    partial_.clear();
}

void ToolLog::take(std::string line) {
    std::string text = trim_blanks(to_utf8_lossy(line));
    // Also swallows the empty line that "\r\n" produces between its two characters.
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
    // The closing "Conversion failed!" says less than the line before it.
    if (is_status_line(text) || text == "Conversion failed!") return;
    last_lines_.push_back(std::move(text));
    if (last_lines_.size() > kKeptLines) last_lines_.pop_front();
}

std::string failure_reason(const ToolLog& log) {
    auto full_disk = [](const std::string& line) {
        for (const char* marker : kFullDisk)
            if (line.find(marker) != std::string::npos) return true;
        return false;
    };
    if (log.write_failure() && full_disk(*log.write_failure())) return "磁盘空间不足";
    // The stored write failure is only the first one; a later line may be the one that names the
    // full disk.
    for (const auto& line : log.last_lines())
        if (full_disk(line)) return "磁盘空间不足";
    if (log.write_failure()) return *log.write_failure();
    return log.last_lines().empty() ? "" : log.last_lines().back();
}
