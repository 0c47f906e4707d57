#include "media/probe/Mp4FileData.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/byte_text.h"
#include "app/codec.h"
#include "media/files/path_parts.h"
#include "media/probe/facts_cache.h"
#include "media/probe/images.h"
#include "media/probe/media_probe.h"
#include "media/probe/probe_parsers.h"
#include "platform/processors.h"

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

void describe_picture(Mp4FileData& record) {
    ImageSize image = get_image_dimensions(record.filepath);
    record.thumb = record.filepath;
    record.width = image.width;
    record.height = image.height;
    record.format = path_format(record.filepath);
}

// Completes a video's record from the tool's description and still. The
// description's stream facts go with the record, and are remembered under
// the stamp the file had before the tool read it, for later questions.
Result<Mp4FileData> finish_video(Mp4FileData record, Result<InfoAndStill> probe,
                                 const std::optional<FileStamp>& stamp) {
    if (!probe) return fail(probe, probe.error());
    auto info = parse_media_info(probe->info_text, record.filepath);
    if (!info) return fail(info, info.error());
    if (!probe->still) return fail(probe->still, probe->still.error());
    if (!info->duration) return fail("No duration found");
    record.thumb = std::move(*probe->still);
    record.width = info->width;
    record.height = info->height;
    record.duration = *info->duration;
    record.format = info->format;
    record.is_media = true;
    if (auto facts = parse_media_facts(input_description(probe->info_text))) {
        if (stamp) {
            remember_facts(*stamp, *facts);
            record.stamp = stamp_text(*stamp);
        }
        record.facts = std::move(*facts);
    }
    return record;
}

Result<Mp4FileData> finish_video_alone(Mp4FileData record, const Tool& tool) {
    auto stamp = stamp_of(record.filepath);
    auto probe = get_info_and_still(tool, record.filepath, record.id);
    return finish_video(std::move(record), std::move(probe), stamp);
}

// Runs work(0 .. count-1) on up to one thread per processor it may use.
template <typename Work>
void run_in_parallel(size_t count, Work work) {
    size_t cores = usable_processors();
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i = next++; i < count; i = next++) work(i);
    };
    std::vector<std::thread> threads;
    try {
        for (size_t k = 1; k < std::min(cores, count); ++k) threads.emplace_back(worker);
    } catch (const std::system_error&) {
        // Fewer helpers only make this slower; the work still gets done.
    }
    worker();
    for (auto& thread : threads) thread.join();
}

// Groups of videos that share one tool run. A start of the tool costs about
// as much CPU as describing four clips in a run, so runs are few; the cap of
// 20 takes 40 files in three runs and bounds the decoders (and the memory
// their pictures take) one run holds. The
// first run is short, so that the first records come soon; the rest are
// spread evenly over whole rounds of one run per core, so the cores finish
// together.
std::vector<std::vector<size_t>> make_batches(const std::vector<size_t>& videos) {
    const size_t most_per_run = 20;
    const size_t first_run = 2;
    size_t cores = usable_processors();
    std::vector<std::vector<size_t>> batches;
    size_t start = 0;
    if (videos.size() > cores * first_run) {
        batches.emplace_back(videos.begin(), videos.begin() + first_run);
        start = first_run;
    }
    size_t rest = videos.size() - start;
    size_t rounds = (rest + cores * most_per_run - 1) / (cores * most_per_run);
    size_t runs = std::min(rest, std::max<size_t>(1, rounds) * cores);
    size_t first_even = batches.size();
    batches.resize(first_even + runs);
    for (size_t i = 0; i < rest; ++i)
        batches[first_even + i * runs / rest].push_back(videos[start + i]);
    return batches;
}

// Hands finished records on in the order of the paths: once the records after
// the last piece are all done and at least as many as were handed on before
// (or the last ones), they go as the next piece. Each piece makes the page lay
// out its whole list again, so pieces that double keep that work to about
// twice the list however many files come.
class RecordRelease {
  public:
    RecordRelease(MediaRecords& records, const std::function<void(MediaRecords)>& ready)
        : records_(records), done_(records.size(), false), ready_(ready) {}

    // Notes records as done without handing anything on.
    void mark_done(const std::vector<size_t>& indices) {
        std::lock_guard lock(mutex_);
        for (size_t i : indices) done_[i] = true;
    }

    void finished(const std::vector<size_t>& indices) {
        std::lock_guard lock(mutex_);
        for (size_t i : indices) done_[i] = true;
        size_t end = next_;
        while (end < done_.size() && done_[end]) ++end;
        if (end == next_) return;
        if (end < done_.size() && end - next_ < next_) return;
        MediaRecords piece(std::make_move_iterator(records_.begin() + next_),
                           std::make_move_iterator(records_.begin() + end));
        next_ = end;
        ready_(std::move(piece));
    }

  private:
    std::mutex mutex_;
    MediaRecords& records_;
    std::vector<bool> done_;
    size_t next_ = 0;
    const std::function<void(MediaRecords)>& ready_;
};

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
    nlohmann::ordered_json json{{"id", id},
                                {"filename", filename},
                                // The path in the program's form of names, which the page sends
                                // back (app/byte_text.h); a picture's thumb is its path.
                                {"filepath", text_of_name(filepath)},
                                {"thumb", thumb == filepath ? text_of_name(thumb) : thumb},
                                {"size", size},
                                {"width", width},
                                {"height", height},
                                {"duration", duration},
                                {"format", format},
                                {"is_media", is_media}};
    if (facts) {
        json["facts"] = ::to_json(*facts);
        if (!stamp.empty()) json["facts"]["stamp"] = stamp;
    }
    return json;
}

void build_media_records(const Tool& tool, const std::vector<std::string>& paths,
                         const std::function<void(MediaRecords)>& ready) {
    MediaRecords records;
    std::vector<size_t> videos, known;
    std::vector<std::optional<FileStamp>> stamps(paths.size());
    for (const auto& path : paths) {
        records.push_back(start_record(path));
        if (records.back() && !is_image_file(path)) {
            videos.push_back(records.size() - 1);
            stamps[videos.back()] = stamp_of(path);
            continue;
        }
        if (records.back()) describe_picture(*records.back());
        known.push_back(records.size() - 1);
    }
    RecordRelease release(records, ready);
    // Pictures and refused files go with the videos' pieces around them.
    if (videos.empty()) {
        release.finished(known);
        return;
    }
    release.mark_done(known);

    auto batches = make_batches(videos);
    run_in_parallel(batches.size(), [&](size_t b) {
        const auto& batch = batches[b];
        if (batch.size() == 1) {
            records[batch[0]] = finish_video_alone(std::move(*records[batch[0]]), tool);
            release.finished(batch);
            return;
        }
        std::vector<std::string> batch_paths;
        for (size_t i : batch) batch_paths.push_back(paths[i]);
        auto answers = get_infos_and_stills(tool, batch_paths);
        for (size_t k = 0; k < batch.size(); ++k) {
            Mp4FileData record = std::move(*records[batch[k]]);
            records[batch[k]] = answers[k] ? finish_video(std::move(record), std::move(*answers[k]),
                                                          stamps[batch[k]])
                                           : finish_video_alone(std::move(record), tool);
        }
        release.finished(batch);
    });
}

MediaRecords build_media_records(const Tool& tool, const std::vector<std::string>& paths) {
    MediaRecords all;
    build_media_records(tool, paths, [&](MediaRecords piece) {
        for (auto& record : piece) all.push_back(std::move(record));
    });
    return all;
}
