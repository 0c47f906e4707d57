// The page's merge request and the list-file lines built from its paths.
#include <cstdlib>
#include <string>

#include "media/merge/videos.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto merge = MergedVideo::from_json(text);
    if (!merge) return 0;
    for (const auto& input : merge->file) {
        std::string line = concat_list_line(input.filepath);
        // One line per input: the list reader would take a second line for
        // another file.
        bool one_line = line.size() >= 8 && line.rfind("file '", 0) == 0 && line.back() == '\n' &&
                        line.find('\n') == line.size() - 1;
        bool path_breaks_line = input.filepath.find_first_of("\r\n") != std::string::npos;
        if (!one_line && !path_breaks_line) std::abort();
    }
    return 0;
}
