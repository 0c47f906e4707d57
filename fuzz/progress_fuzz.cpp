// Progress-stream lines and the texts built from them.
#include <cstdlib>
#include <string>

#include "media/probe/probe_parsers.h"
#include "media/run/progress_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    int64_t seconds = parse_time_to_sec(line);
    // The largest time let through is 99:59:59, or 359999 seconds; -1 is the one negative result
    // allowed.
    if (seconds < -1 || seconds > 99 * 3600 + 59 * 60 + 59) std::abort();
    ProgressBlock block;
    take_block_line(block, line);
    // The negated comparison also aborts on NaN, which a plain test for below zero would let pass.
    if (block.position && !(*block.position >= 0)) std::abort();
    std::string quoted = quoted_form(line);
    // The size test comes first because a lone quote would pass as both ends.
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') std::abort();
    progress_message(line, block.position ? static_cast<int64_t>(*block.position) : 0, seconds);
    success_message(line, line);
    return 0;
}
