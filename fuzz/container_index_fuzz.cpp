// A finished file's own index, read from bytes that may be cut short or
// damaged anywhere: the first byte chooses the container, the rest is the file.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "media/run/container_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* const kExtensions[] = {".mp4", ".mov", ".m4a", ".mkv", ".webm", ".avi"};
    const char* extension = kExtensions[data[0] % 6];
    std::string path = "/tmp/container-index-fuzz-" + std::to_string(getpid()) + extension;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);
    auto index = read_container_index(path);
    std::remove(path.c_str());
    if (!index) return 0;
    for (const auto& track : index->tracks)
        if (track.packets < 0 || std::isnan(track.end_seconds)) std::abort();
    return 0;
}
