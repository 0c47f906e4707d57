// Pieces of path texts, taken the way file managers show them.
#pragma once

#include <string>

// The text after the last "/" (the whole path when there is none).
std::string file_name_of(const std::string& path);
// The text before the last "/" ("" when there is none, "/" for the root).
std::string parent_of(const std::string& path);
// The file name without its extension; a name whose only "." leads has none.
std::string file_stem_of(const std::string& path);
// The file name's text after its last "." ("" when it has no extension).
std::string extension_of(const std::string& path);
// folder + "/" + name, or name alone when the folder is empty.
std::string join_path(const std::string& folder, const std::string& name);
