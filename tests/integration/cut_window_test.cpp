// A cut reads only the stretch of its source around the range; what it plans
// from that stretch must be what it would plan from the whole file. Checked
// against the whole listing on clips with B-frames, a long key frame
// interval and a container whose timeline starts late.
#include <gtest/gtest.h>

#include <cmath>

#include "media/cut/cut_plan.h"
#include "media/cut/cut_source.h"
#include "media_fixtures.h"

namespace fs = std::filesystem;

namespace {

// A clip of `seconds` at 25 pictures a second, two B-frames, a key frame every
// `key_every` pictures, with a tone.
void make_window_clip(const fs::path& path, int seconds, int key_every) {
    const std::string keys = std::to_string(key_every);
    // The same number for -g and -keyint_min, with scene cuts off, puts the key frames at an even
    // distance: 50 pictures are 2 s and 375 are 15 s. The path's extension chooses the container,
    // so one helper makes both the MP4 clips and the transport stream.
    CapturedRun run = run_captured(
        "ffmpeg", {"-hide_banner",
                   "-loglevel",
                   "error",
                   "-y",
                   "-f",
                   "lavfi",
                   "-i",
                   "testsrc2=size=128x96:rate=25:duration=" + std::to_string(seconds),
                   "-f",
                   "lavfi",
                   "-i",
                   "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds),
                   "-pix_fmt",
                   "yuv420p",
                   "-c:v",
                   "libx264",
                   "-preset",
                   "veryfast",
                   "-bf",
                   "2",
                   "-g",
                   keys,
                   "-keyint_min",
                   keys,
                   "-sc_threshold",
                   "0",
                   "-c:a",
                   "aac",
                   "-shortest",
                   path.string()});
    ASSERT_EQ(run.exit_status, 0) << run.err;
}

// Turns the indexes of the clean cut points into seconds. A listing that begins mid-file numbers
// its packets differently from the whole one, so only times can be compared between the two.
std::vector<double> clean_times(const PacketStream& video) {
    std::vector<double> times;
    for (size_t k : clean_cut_points(video)) times.push_back(video.seconds(video.packets[k].pts));
    return times;
}

// The plan as it shows in the result, in seconds: which stretches, how many
// pictures each, and the sound kept.
std::string plan_text(const PacketList& packets, const CutPlan& plan) {
    // Packet indexes are left out because they depend on where the listing began. Times are
    // printed with six decimals, so plans that agree to the microsecond give the same text. A
    // copied piece from 30 to 34 s, for example, reads " copy 30.000000-34.000000/100".
    const PacketStream& video = packets.video;
    std::string text = std::to_string(video.seconds(plan.start)) + "-" +
                       std::to_string(video.seconds(plan.end)) +
                       (plan.whole_encode ? " whole" : "");
    for (const auto& piece : plan.pieces)
        text += std::string(piece.encode ? " encode " : " copy ") +
                std::to_string(video.seconds(piece.start)) + "-" +
                std::to_string(video.seconds(piece.end)) + "/" + std::to_string(piece.frames);
    // The sound's times are converted by the audio stream, as its ticks need not be as long as the
    // picture's. A plan without sound adds nothing, so it differs from one that keeps some.
    if (plan.sound)
        text += " sound " + std::to_string(packets.audio.seconds(plan.sound->start)) + "-" +
                std::to_string(packets.audio.seconds(plan.sound->end)) + "/" +
                std::to_string(plan.sound->count);
    return text;
}

// The clip's file name in the shared folder, and the range in seconds counted from the clip's
// start.
struct WindowCase {
    const char* clip;
    double start;
    double end;
};

// Holds the clips for the table's tests and for the single test at the end. Those form two suites,
// so the clips are made once for each, and the tests only read them.
class CutWindow : public ::testing::TestWithParam<WindowCase> {
  protected:
    static void SetUpTestSuite() {
        media = new TempDir;
        make_window_clip(media->path() / "short_groups.mp4", 60, 50);
        // With 15 s between key frames, a short range may lie far from the nearest one, so the
        // stretch has to reach much further than the range itself.
        make_window_clip(media->path() / "long_groups.mp4", 60, 375);
        make_window_clip(media->path() / "late_start.ts", 60, 50);
    }
    static void TearDownTestSuite() { delete media; }
    static TempDir* media;
};
TempDir* CutWindow::media = nullptr;

TEST_P(CutWindow, PlansFromTheStretchAsFromTheWholeFile) {
    const WindowCase& c = GetParam();
    const std::string path = (media->path() / c.clip).string();
    Tool tool{SYSTEM_FFMPEG, media->path().string(), nullptr};
    // The whole listing is the yardstick: the plans and key frames read from the stretch are held
    // against it.
    auto whole = list_packets(tool, path);
    ASSERT_TRUE(whole) << whole.error() << whole.detail();
    auto range = read_cut_range(tool, path, c.start, c.end);
    ASSERT_TRUE(range) << range.error() << range.detail();
    const PacketList& part = range->packets;
    EXPECT_EQ(range->facts.video->codec, "h264");

    // The clean key frames the stretch settles are the whole file's there.
    auto part_keys = clean_times(part.video);
    // Fatal because front() and back() are read below, which an empty list does not allow.
    ASSERT_FALSE(part_keys.empty());
    // The whole file's list is narrowed to the span the stretch covers, with 1e-9 s of slack at
    // its ends for rounding. Equality then shows that the stretch neither misses a key frame in
    // that span nor adds one.
    std::vector<double> whole_keys;
    for (double time : clean_times(whole->video))
        if (time >= part_keys.front() - 1e-9 && time <= part_keys.back() + 1e-9)
            whole_keys.push_back(time);
    EXPECT_EQ(part_keys, whole_keys);

    for (CutMode mode : {CutMode::exact, CutMode::fast}) {
        auto from_whole = plan_cut(*whole, c.start, c.end, mode, true);
        auto from_part = plan_cut(part, c.start, c.end, mode, true);
        // Both listings must agree on whether the range can be planned at all, since only then can
        // either the errors or the plans be compared.
        ASSERT_EQ(from_whole.ok(), from_part.ok()) << from_whole.error() << from_part.error();
        if (!from_whole) {
            // A range that cannot be planned must be refused with the same words, and there is
            // then no plan to print.
            EXPECT_EQ(from_part.error(), from_whole.error());
            continue;
        }
        EXPECT_EQ(plan_text(part, *from_part), plan_text(*whole, *from_whole))
            << (mode == CutMode::exact ? "exact" : "fast");
    }
}

// Key frames every 2 s (short groups, and the transport stream) or every
// 15 s (long groups); the clips last 60 s.
INSTANTIATE_TEST_SUITE_P(
    Table, CutWindow,
    ::testing::Values(
        WindowCase{"short_groups.mp4", 30, 34}, WindowCase{"short_groups.mp4", 30.04, 34},
        WindowCase{"short_groups.mp4", 29.96, 33.96}, WindowCase{"short_groups.mp4", 29.5, 42.52},
        WindowCase{"short_groups.mp4", 0.04, 3}, WindowCase{"short_groups.mp4", 0, 60},
        WindowCase{"short_groups.mp4", 56.04, 59.96}, WindowCase{"short_groups.mp4", 57, 60},
        WindowCase{"short_groups.mp4", 58, 70}, WindowCase{"long_groups.mp4", 31, 44},
        WindowCase{"long_groups.mp4", 29, 44}, WindowCase{"long_groups.mp4", 44.96, 46},
        WindowCase{"late_start.ts", 30.04, 33.96}, WindowCase{"late_start.ts", 0.04, 5},
        WindowCase{"late_start.ts", 55, 60}),
    [](const auto& info) {
        std::string name = info.param.clip;
        // Hundredths of a second keep the times apart without a dot: 30.04 to 34 on
        // short_groups.mp4 gives "short_groups_3004_3400". Rounding matters, as a product just
        // below a whole number would otherwise lose one.
        name = name.substr(0, name.find('.')) + "_" +
               std::to_string(std::lround(info.param.start * 100)) + "_" +
               std::to_string(std::lround(info.param.end * 100));
        // Test names may hold only letters, digits and underscores, so other characters are
        // replaced.
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(CutWindow, AMiddleRangeIsReadWithoutTheRestOfTheFile) {
    const std::string path = (media->path() / "short_groups.mp4").string();
    Tool tool{SYSTEM_FFMPEG, media->path().string(), nullptr};
    // Asks for 18 to 46 s of a 60 s clip, far enough from both ends that the listing should reach
    // neither.
    auto window = list_packet_window(tool, path, 18, 46);
    ASSERT_TRUE(window) << window.error();
    EXPECT_FALSE(window->from_start);
    EXPECT_FALSE(window->to_end);
    // The range 30 to 34 lies well inside the window, with key frames on both sides of it.
    EXPECT_TRUE(window_holds(*window, 30, 34));
    auto keys = clean_times(window->packets.video);
    ASSERT_FALSE(keys.empty());
    // Key frames fall on even seconds, so the first one listed may be as early as 16 but no
    // earlier, which shows that the listing did not begin at the start of the file.
    EXPECT_GE(keys.front(), 16) << "the listing starts at the key frame before 18 s";
    EXPECT_LE(keys.back(), 46);
    // The window must refuse a range that it covers only in part. 16.5 lies before the 18 s asked
    // for, and 45.5 lies inside the window but too near its end to have a settled key frame after
    // it.
    EXPECT_FALSE(window_holds(*window, 16.5, 34)) << "no settled key frame before 16.5 s";
    EXPECT_FALSE(window_holds(*window, 30, 45.5)) << "no settled key frame after 45.5 s";
}

}  // namespace
