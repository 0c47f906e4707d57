// Finding the video files of a folder.
#pragma once

#include <string>
#include <vector>

// Full paths of the video files directly in the folder (no sub-folders), in
// natural order ("第2集" before "第10集"); empty when the folder cannot be listed.
std::vector<std::string> read_media_files_in_directory(const std::string& folder);
