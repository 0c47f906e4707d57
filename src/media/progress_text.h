// The texts a tool run reports to the pages, and the quoted form they are built from.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Receives one progress message text.
using ProgressCallback = std::function<void(const std::string&)>;

// The text between double quotes with backslash escapes: \\ \" \t \r \n \0,
// other control or invisible characters as \u{hex}; everything else as it is.
std::string quoted_form(const std::string& text);

// A list written as [quoted, quoted, ...], the way diagnostics show argument lists.
std::string quoted_list(const std::vector<std::string>& items);

// "ID:::current,total".
std::string progress_message(const std::string& task_id, int64_t current, int64_t total);
// "ID:::1,100", sent while the total duration is unreadable.
std::string unknown_total_message(const std::string& task_id);
// "ID:::successful,PATH".
std::string success_message(const std::string& task_id, const std::string& output_path);

// The position in seconds that a progress-stream line reports, or -1. Before
// the first packet the tool writes a negative time, which is no position.
int64_t progress_position(const std::string& line);
