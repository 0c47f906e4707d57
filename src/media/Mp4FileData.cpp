#include "media/Mp4FileData.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "app/codec.h"
#include "media/ffmpeg.h"
#include "media/images.h"
#include "media/media_probe.h"
#include "media/path_parts.h"

namespace {

// Fills the fields of a video from one run of the tool (description and still).
Status describe_video(Mp4FileData& record, const std::string& program) {
    auto probe = get_info_and_still(program, record.filepath, record.id);
    if (!probe) return fail(probe.error());
    auto info = parse_media_info(probe->info_text, record.filepath);
    if (!info) return fail(info.error());
    if (!probe->still) return fail(probe->still.error());
    if (!info->duration) return fail("No duration found");
    record.thumb = std::move(*probe->still);
    record.width = info->width;
    record.height = info->height;
    record.duration = *info->duration;
    record.format = info->format;
    record.is_media = true;
    return done();
}

}  // namespace

Result<Mp4FileData> Mp4FileData::create(const std::string& path) {
    return create_with(get_ffmpeg(), path);
}

Result<Mp4FileData> Mp4FileData::create_with(const std::string& program, const std::string& path) {
    Mp4FileData record;
    record.filename = file_name_of(path);
    record.id = md5_upper_hex(path);
    record.filepath = path;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return fail(std::strerror(errno));
    record.size = static_cast<uint64_t>(info.st_size);

    if (is_image_file(path)) {
        ImageSize image = get_image_dimensions(path);
        record.thumb = path;
        record.width = image.width;
        record.height = image.height;
        record.format = path_format(path);
        return record;
    }
    auto described = describe_video(record, program);
    if (!described) return fail(described.error());
    return record;
}

nlohmann::ordered_json Mp4FileData::to_json() const {
    return {
        {"id", id},         {"filename", filename}, {"filepath", filepath}, {"thumb", thumb},
        {"size", size},     {"width", width},       {"height", height},     {"duration", duration},
        {"format", format}, {"is_media", is_media}};
}

std::vector<Result<Mp4FileData>> build_media_records(const std::vector<std::string>& paths) {
    std::vector<Result<Mp4FileData>> records(paths.size(), fail("not built"));
    // Most of a record's time is the tool starting up, which uses a core each.
    size_t workers =
        std::min<size_t>(paths.size(), std::max(1u, std::thread::hardware_concurrency()));
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < paths.size(); i = next++)
            records[i] = Mp4FileData::create(paths[i]);
    };
    std::vector<std::thread> threads;
    try {
        for (size_t k = 1; k < workers; ++k) threads.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer helpers only make intake slower; the work still gets done.
    }
    work();
    for (auto& thread : threads) thread.join();
    return records;
}
