// The tool's error stream, read to its end: the input's duration line, the
// last lines for a failure message, and whether writing the output failed
// (some formats still end with status 0 when the disk is full).
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    // The last lines, oldest first, without the status lines and the
    // stream plan.
    const std::deque<std::string>& last_lines() const { return last_lines_; }
    // The lines that tell why a run failed: the failed write, when the last
    // lines no longer hold it, then the last lines.
    std::vector<std::string> failure_lines() const;
    // The description of the inputs: the lines before the output's.
    const std::string& input_description() const { return input_description_; }

    static constexpr size_t kKeptLines = 16;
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
