// The program sizes its work by the processors it may use, not by the
// machine's: held to one processor, it describes dropped files one tool run
// at a time.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "command_line_runner.h"
#include "media_fixtures.h"

namespace fs = std::filesystem;

namespace {

// The first processor this test may run on, as taskset names it.
std::string first_allowed_processor() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return "0";
    for (int k = 0; k < CPU_SETSIZE; ++k)
        if (CPU_ISSET(k, &set)) return std::to_string(k);
    return "0";
}

// The most runs of the tool that were going on at once, from its log of
// "+" (started) and "-" (ended) lines.
size_t most_at_once(const std::string& log) {
    size_t now = 0, most = 0;
    for (char mark : log) {
        if (mark == '+') most = std::max(most, ++now);
        if (mark == '-' && now > 0) --now;
    }
    return most;
}

}  // namespace

TEST(UsableProcessors, HeldToOneProcessorTheProgramRunsOneDescriptionAtATime) {
    if (std::string(VIDEOTOOLS_BINARY).empty()) GTEST_SKIP() << "built without the program";
    TempDir program_folder, work, config, files;
    const fs::path program = program_folder.path() / "videotools";
    fs::copy_file(VIDEOTOOLS_BINARY, program);
    fs::create_directory(program_folder.path() / "ffmpeg");
    // A stand-in that takes a while over every run and logs when it starts and ends.
    const fs::path log = work.path() / "runs.log";
    make_fake_tool(
        program_folder.path() / "ffmpeg" / "ffmpeg",
        "echo + >> '" + log.string() + "'\nsleep 0.1\necho - >> '" + log.string() + "'\nexit 1\n");
    nlohmann::json dropped = nlohmann::json::array();
    for (int k = 0; k < 20; ++k) {
        fs::path video = files.path() / ("v" + std::to_string(k) + ".mp4");
        write_text(video, "not really a video");
        dropped.push_back(video.string());
    }

    auto out = run_program(
        work.path(), config.path(),
        {"-c", first_allowed_processor(), program.string(), "--call", "drop_files", dropped.dump()},
        {}, "taskset");

    EXPECT_EQ(out.status, 0);
    std::string runs = read_text(log);
    ASSERT_GE(std::count(runs.begin(), runs.end(), '+'), 1) << "the files were described";
    // One run per processor, and a still or a second look beside it at most:
    // the bound of runs at once is two per processor.
    EXPECT_LE(most_at_once(runs), 2u) << runs;
}
