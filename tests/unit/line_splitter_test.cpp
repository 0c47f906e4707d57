#include "app/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds the pieces one at a time, the way a tool's small writes arrive;
// returns every line the splitter hands out.
std::vector<std::string> read_lines_of(const std::vector<std::string>& pieces) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    auto keep = [&](const std::string& line) { lines.push_back(line); };
    for (const auto& piece : pieces) splitter.feed(piece, keep);
    splitter.finish(keep);
    return lines;
}

std::vector<std::string> split_at(const std::string& text, size_t position) {
    return {text.substr(0, position), text.substr(position)};
}

std::vector<std::string> byte_by_byte(const std::string& text) {
    std::vector<std::string> pieces;
    for (char c : text) pieces.emplace_back(1, c);
    return pieces;
}

}  // namespace

TEST(LineSplitter, GivesTheSameLinesHoweverTheWriterSplitsTheText) {
    const std::string long_line(10000, 'x');  // longer than one read of a pipe
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"tool error stream",
         "Input #0, mov\n  Duration: 00:00:04.00, start: 0.000000\r\n\nout_time=00:00:01.5\nend",
         {"Input #0, mov", "  Duration: 00:00:04.00, start: 0.000000", "", "out_time=00:00:01.5",
          "end"}},
        {"ends with a line feed", "a\nb\n", {"a", "b"}},
        {"carriage return at the very end", "a\r", {"a"}},
        {"empty", "", {}},
        {"long line", "head\n" + long_line + "\ntail\n", {"head", long_line, "tail"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_lines_of({c.text}), c.lines) << c.name << ", in one piece";
        if (c.text.size() < 200) {
            EXPECT_EQ(read_lines_of(byte_by_byte(c.text)), c.lines) << c.name << ", byte by byte";
            for (size_t at = 1; at < c.text.size(); ++at)
                EXPECT_EQ(read_lines_of(split_at(c.text, at)), c.lines)
                    << c.name << ", split at " << at;
        } else {
            for (size_t at : {size_t{5}, size_t{6}, size_t{8192}, size_t{8197}, c.text.size() - 1})
                EXPECT_EQ(read_lines_of(split_at(c.text, at)), c.lines)
                    << c.name << ", split at " << at;
        }
    }
}
