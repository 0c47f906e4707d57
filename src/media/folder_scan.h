// Finding the video files of a folder.
#pragma once

#include <string>
#include <vector>

// Full paths of the video files directly in the folder (no sub-folders), in the
// order the system lists them; empty when the folder cannot be listed.
std::vector<std::string> read_media_files_in_directory(const std::string& folder);
