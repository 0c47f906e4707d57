// Pieces of path texts, taken the way file managers show them.
#pragma once

#include <string>

// The text after the last "/" (the whole path when there is none).
std::string file_name_of(const std::string& path);
// The text before the last "/" ("" when there is none, "/" for the root).
std::string parent_of(const std::string& path);
// Where the file name's extension starts in path (at its "."), path.size()
// when it has none: a "." in a folder's name or at the start of a hidden name
// starts none. Output names are made by changing what follows it.
size_t extension_start(const std::string& path);
// The file name without its extension; a name whose only "." leads has none.
std::string file_stem_of(const std::string& path);
// The file name's text after its last "." ("" when it has no extension).
std::string extension_of(const std::string& path);
// folder + "/" + name, or name alone when the folder is empty.
std::string join_path(const std::string& folder, const std::string& name);
