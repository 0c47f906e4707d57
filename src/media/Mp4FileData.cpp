/*
 * Turns file paths into the records the pages show, one at a time or many at once. Each path is
 * checked and identified first; a picture is then completed from its dimensions, while a video
 * needs a run of the tool for its description and still. Many videos are split into batches that
 * several threads work through, and one its batch gave no answer for is probed again alone. A
 * failure stays in its own entry, so the other files still get their records.
 */
#include "media/Mp4FileData.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "app/codec.h"
#include "media/images.h"
#include "media/media_probe.h"
#include "media/path_parts.h"

namespace {

// Identity and size; fails when the file's metadata cannot be read.
Result<Mp4FileData> start_record(const std::string& path) {
    Mp4FileData record;
    record.filename = file_name_of(path);
    record.id = md5_upper_hex(path);
    record.filepath = path;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return fail(std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return fail("Not a regular file: " + path);
    record.size = static_cast<uint64_t>(info.st_size);
    return record;
}

// A picture keeps the default duration of 0 and is_media false, and serves as its own thumbnail.
void describe_picture(Mp4FileData& record) {
    ImageSize image = get_image_dimensions(record.filepath);
    record.thumb = record.filepath;
    record.width = image.width;
    record.height = image.height;
    record.format = path_format(record.filepath);
}

// Completes a video's record from the tool's description and still.
Result<Mp4FileData> finish_video(Mp4FileData record, Result<InfoAndStill> probe) {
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
    return record;
}

Result<Mp4FileData> finish_video_alone(Mp4FileData record, const Tool& tool) {
    // Probed in a statement of its own: the move below gives away the record whose path and id
    // this call reads.
    auto probe = get_info_and_still(tool, record.filepath, record.id);
    return finish_video(std::move(record), std::move(probe));
}

// Runs work(0 .. count-1) on up to one thread per core.
template <typename Work>
void run_in_parallel(size_t count, Work work) {
    // hardware_concurrency may answer 0 when the count is unknown.
    size_t cores = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<size_t> next{0};
    auto worker = [&] {
        // The atomic increment hands out each index once, so no two threads work on the same item.
        for (size_t i = next++; i < count; i = next++) work(i);
    };
    std::vector<std::thread> threads;
    try {
        // Counts from 1 because the calling thread is a worker too: 3 items on 8 cores start 2
        // threads.
        for (size_t k = 1; k < std::min(cores, count); ++k) threads.emplace_back(worker);
    } catch (const std::system_error&) {
        // Fewer helpers only make this slower; the work still gets done.
    }
    worker();
    for (auto& thread : threads) thread.join();
}

// Groups of videos that share one tool run. Starting the tool costs far more
// than describing a short clip; the cap bounds the decoders one run holds.
std::vector<std::vector<size_t>> make_batches(const std::vector<size_t>& videos) {
    const size_t most_per_run = 8;
    size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // Rounded up, so that no batch exceeds the cap: with 4 cores, 20 videos make 1 round and 4
    // runs of 5, and 40 make 2 rounds and 8 runs of 5.
    size_t rounds = (videos.size() + cores * most_per_run - 1) / (cores * most_per_run);
    size_t runs = std::min(videos.size(), std::max<size_t>(1, rounds) * cores);
    std::vector<std::vector<size_t>> batches(runs);
    // Spreads the videos evenly and in order: 10 over 4 runs gives batches of 3, 2, 3 and 2.
    for (size_t i = 0; i < videos.size(); ++i)
        batches[i * runs / videos.size()].push_back(videos[i]);
    return batches;
}

}  // namespace

Result<Mp4FileData> Mp4FileData::create(const Tool& tool, const std::string& path) {
    auto record = start_record(path);
    if (!record) return record;
    if (is_image_file(path)) {
        describe_picture(*record);
        return record;
    }
    return finish_video_alone(std::move(*record), tool);
}

nlohmann::ordered_json Mp4FileData::to_json() const {
    return {
        {"id", id},         {"filename", filename}, {"filepath", filepath}, {"thumb", thumb},
        {"size", size},     {"width", width},       {"height", height},     {"duration", duration},
        {"format", format}, {"is_media", is_media}};
}

std::vector<Result<Mp4FileData>> build_media_records(const Tool& tool,
                                                     const std::vector<std::string>& paths) {
    std::vector<Result<Mp4FileData>> records;
    std::vector<size_t> videos;
    for (const auto& path : paths) {
        // Failed paths get an entry too, so an index means the same file in records and in paths.
        records.push_back(start_record(path));
        if (!records.back()) continue;
        if (is_image_file(path))
            describe_picture(*records.back());
        else
            videos.push_back(records.size() - 1);
    }
    if (videos.empty()) return records;

    auto batches = make_batches(videos);
    // Needs no lock: a video's index is in one batch only, and the vector keeps its size while the
    // threads run.
    run_in_parallel(batches.size(), [&](size_t b) {
        const auto& batch = batches[b];
        if (batch.size() == 1) {
            records[batch[0]] = finish_video_alone(std::move(*records[batch[0]]), tool);
            return;
        }
        std::vector<std::string> batch_paths;
        for (size_t i : batch) batch_paths.push_back(paths[i]);
        auto answers = get_infos_and_stills(tool, batch_paths);
        for (size_t k = 0; k < batch.size(); ++k) {
            Mp4FileData record = std::move(*records[batch[k]]);
            // Only a missing answer leads to a second run; an answer that lacks a still or a
            // duration fails the entry at once.
            records[batch[k]] = answers[k] ? finish_video(std::move(record), std::move(*answers[k]))
                                           : finish_video_alone(std::move(record), tool);
        }
    });
    return records;
}
