/*
 * Takes one picture of a video through a run of ffmpeg and returns it as a base64 JPEG data URI. A
 * request is checked, stamped and looked up in a shared cache first; a miss starts the tool, and
 * only a successful run is stored. The cache lock is not held during the run, so two threads
 * missing the same still both run the tool.
 */
#include "media/probe/frame_stills.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <list>
#include <mutex>
#include <optional>

#include "app/codec.h"
#include "media/run/ffmpeg.h"

namespace {

struct StillKey {
    FileStamp file;
    int64_t millisecond = 0;
    bool operator==(const StillKey&) const = default;
};

// The most recently used stills, a few hundred at most (a few MB).
class StillCache {
  public:
    std::optional<std::string> find(const StillKey& key) {
        std::lock_guard lock(mutex_);
        for (auto entry = entries_.begin(); entry != entries_.end(); ++entry)
            if (entry->first == key) {
                // Moves the node to the front without copying it, which keeps the least recently
                // used still at the back, where keep drops it.
                entries_.splice(entries_.begin(), entries_, entry);
                return entries_.front().second;
            }
        return std::nullopt;
    }
    void keep(const StillKey& key, const std::string& still) {
        std::lock_guard lock(mutex_);
        entries_.emplace_front(key, still);
        if (entries_.size() > 300) entries_.pop_back();
    }

  private:
    std::mutex mutex_;
    std::list<std::pair<StillKey, std::string>> entries_;
};

StillCache& stills() {
    static StillCache cache;
    return cache;
}

}  // namespace

Result<std::string> frame_still(const Tool& tool, const std::string& path, double seconds) {
    if (Status file = check_input_is_file(path); !file) return fail(file, file.error());
    // Written as a negation so that NaN is refused along with negative times.
    if (!(seconds >= 0)) return fail("时间不对");
    auto stamp = stamp_of(path);
    if (!stamp) return fail("无法读取文件：" + path);
    // Times that round to the same millisecond share a still: 1.2344 s and 1.2336 s both give
    // 1234.
    StillKey key{*stamp, std::llround(seconds * 1000)};
    if (auto cached = stills().find(key)) return *cached;
    std::vector<std::string> args = {"-hide_banner", "-nostdin"};
    // Half a millisecond early, so a rounded time never skips its picture.
    if (seconds > 0.0005) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6f", seconds - 0.0005);
        args.insert(args.end(), {"-ss", text});
    }
    // Narrow pictures are not enlarged, and -2 keeps the proportions with an even height:
    // 1920×1080 becomes 320×180.
    args.insert(args.end(), {"-i", path_argument(path), "-map", "0:v:0", "-frames:v", "1", "-vf",
                             "scale='min(320,iw)':-2", "-c:v", "mjpeg", "-q:v", "4", "-f",
                             "image2pipe", "pipe:1"});
    SpawnOptions options;
    CapturedRun run = run_short(tool, args, options, kProbeTimeLimit);
    if (!run.started) return fail("无法启动 ffmpeg", run.error);
    if (run.timed_out) return fail("截图超时");
    if (run.exit_status != 0 || run.out.empty()) return fail("无法截取这一帧的画面");
    std::string still = "data:image/jpeg;base64," + base64_encode(run.out);
    stills().keep(key, still);
    return still;
}
