// The tool's error stream, read to its end: the input's duration line, the
// last lines for a failure message, and whether writing the output failed
// (some formats still end with status 0 when the disk is full).
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

class ToolLog {
  public:
    // Takes the next bytes of the stream. Lines end at a line feed or a
    // carriage return (the tool redraws its status line with the latter).
    void feed(std::string_view bytes);
    // The stream has ended: a last line without an end counts too.
    void finish();

    // The first line that names a duration: the input's.
    const std::optional<std::string>& duration_line() const { return duration_line_; }
    // The first line that reports a failed write of the output.
    const std::optional<std::string>& write_failure() const { return write_failure_; }
    // The last lines, oldest first, without the status lines.
    const std::deque<std::string>& last_lines() const { return last_lines_; }
    // The description of the inputs: the lines before the output's.
    const std::string& input_description() const { return input_description_; }

    static constexpr size_t kKeptLines = 8;
    static constexpr size_t kLongestLine = 2048;
    static constexpr size_t kLongestDescription = 64 * 1024;

  private:
    void take(std::string line);

    std::string partial_;
    std::optional<std::string> duration_line_;
    std::optional<std::string> write_failure_;
    std::deque<std::string> last_lines_;
    std::string input_description_;
    bool inputs_described_ = false;
};

// Why a run failed, as the user reads it: "磁盘空间不足" when the disk or
// the user's quota was full, else the tool's own last complaint; empty when
// the tool said nothing.
std::string failure_reason(const ToolLog& log);
