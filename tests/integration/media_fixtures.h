// Media made on the spot with ffmpeg's lavfi sources, scripted stand-in tools
// and log capture, for the integration tests.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "platform/process.h"
#include "test_support.h"

// Writes a small test-pattern video of the given length (silent unless asked).
inline void make_clip(const std::filesystem::path& path, const std::string& seconds,
                      const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {
        "-hide_banner", "-loglevel", "error", "-y",
        "-f",           "lavfi",     "-i",    "testsrc=size=64x48:rate=50:duration=" + seconds};
    args.insert(args.end(), extra.begin(), extra.end());
    if (std::find(extra.begin(), extra.end(), "-c:v") == extra.end()) {
        for (const char* arg : {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"})
            args.push_back(arg);
    }
    args.push_back(path.string());
    CapturedRun run = run_captured("ffmpeg", args);
    ASSERT_EQ(run.exit_status, 0) << "making " << path << ": " << run.err;
}

// The local date as the merge names its results: YYYYMMDD, as date(1) tells it.
inline std::string today() {
    CapturedRun run = run_captured("date", {"+%Y%m%d"});
    std::string text = run.out;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// A picture of the given size.
inline void make_picture(const std::filesystem::path& path, int width, int height) {
    CapturedRun run = run_captured(
        "ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                   "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height),
                   "-frames:v", "1", path.string()});
    ASSERT_EQ(run.exit_status, 0) << "making " << path << ": " << run.err;
}

// An executable bash script standing in for the tool.
inline std::string make_fake_tool(const std::filesystem::path& path, const std::string& body) {
    write_text(path, "#!/bin/bash\n" + body);
    chmod(path.c_str(), 0755);
    return path.string();
}

// The records of the "AddSelectFile" events of one intake, in the order they
// came. Records come in pieces, none of them empty, each after the first
// marked "more"; only an intake without any record sends one empty list.
inline nlohmann::ordered_json added_records(const RecordingSink& sink) {
    auto lists = sink.message_args("AddSelectFile");
    EXPECT_FALSE(lists.empty());
    auto marks = sink.message_data("AddSelectFile");
    for (size_t i = 0; i < marks.size(); ++i) EXPECT_EQ(marks[i], i == 0 ? "" : "more");
    auto records = nlohmann::ordered_json::array();
    for (const auto& list : lists) {
        auto piece = nlohmann::ordered_json::parse(list);
        EXPECT_TRUE(!piece.empty() || lists.size() == 1) << "an empty piece among others";
        for (auto& record : piece) records.push_back(std::move(record));
    }
    return records;
}

// Pids and names of this process's children, from the process table.
inline std::vector<std::pair<pid_t, std::string>> children_of(pid_t parent) {
    std::vector<std::pair<pid_t, std::string>> found;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    while (dirent* entry = readdir(proc.get())) {
        std::string stat = read_text(std::filesystem::path("/proc") / entry->d_name / "stat");
        size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent)
            found.emplace_back(std::stoi(entry->d_name), stat.substr(open + 1, close - open - 1));
    }
    return found;
}

inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// How many tool processes this test process has started and not yet ended.
inline size_t tool_children() {
    size_t count = 0;
    for (const auto& [pid, name] : children_of(getpid()))
        if (name == "ffmpeg") ++count;
    return count;
}

template <typename Condition>
inline bool wait_for(Condition condition,
                     std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
