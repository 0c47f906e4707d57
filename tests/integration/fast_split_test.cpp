// The plan of a fast split from the real tool behind a script that logs
// each run: the packet listing's run prints the file's description too, so
// the plan costs at most one run of the tool, and what it keeps of each
// stream is read from that description.
#include "media/cut/fast_split.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "media/probe/describe.h"
#include "media_fixtures.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::SizeIs;

// Named, not anonymous: the test sources are built together.
namespace fast_split_test {

struct PlanCase {
    const char* name;
    void (*make)(const fs::path&);
    bool described_first;  // read already, as the intake reads what it takes in
    int runs;              // of the tool the plan costs
    double interval;
    std::string segment_times;
    std::vector<std::string> dropped;  // "-map -0:N" of a cover or data stream
    std::vector<PlannedStream> pieces;
};

// Six seconds at 50 pictures a second with a key frame every two.
void make_keyed_clip(const fs::path& path) {
    make_clip(path, "6", {"-g", "100", "-keyint_min", "100", "-sc_threshold", "0"});
}

// Three seconds of sound with a cover picture.
void make_song(const fs::path& path) {
    make_song_mp3(path);
}

const std::vector<PlannedStream> kClipPieces = {{StreamKind::video, "h264", "", 0}};
const std::vector<PlannedStream> kSongPieces = {{StreamKind::audio, "mp3", "", 0}};

// The muxer breaks at the first key frame at or after each time: a quarter
// picture before the clip's key frames at 2 s and 4 s. The song's cover
// would reach only the first piece. A picture's key frames are always
// listed; a sound alone is split by its length, which a file read lately
// tells without a run.
const PlanCase kCases[] = {
    {"clip.mkv", make_keyed_clip, false, 1, 2, "1.995000,3.995000", {}, kClipPieces},
    {"clip.mkv", make_keyed_clip, true, 1, 2, "1.995000,3.995000", {}, kClipPieces},
    {"song.mp3", make_song, false, 1, 1, "1.000000,2.000000", {"-0:1"}, kSongPieces},
    {"song.mp3", make_song, true, 0, 1, "1.000000,2.000000", {"-0:1"}, kSongPieces},
};

std::string plan_case_name(const PlanCase& c) {
    std::string name = c.name;
    std::replace(name.begin(), name.end(), '.', '_');
    return name + (c.described_first ? "_described_first" : "_fresh");
}

void PrintTo(const PlanCase& c, std::ostream* os) {
    *os << plan_case_name(c);
}

class FastSplitPlan : public ::testing::TestWithParam<PlanCase> {};

std::vector<std::string> values_after(const std::vector<std::string>& args,
                                      const std::string& option) {
    std::vector<std::string> values;
    for (size_t k = 0; k + 1 < args.size(); ++k)
        if (args[k] == option) values.push_back(args[k + 1]);
    return values;
}

TEST_P(FastSplitPlan, CostsAtMostOneRunOfTheToolAndReadsTheStreamsFromIt) {
    const PlanCase& c = GetParam();
    TempDir dir;
    const fs::path source = dir.path() / c.name;
    c.make(source);
    if (c.described_first) {
        Tool plain{SYSTEM_FFMPEG, dir.path().string(), nullptr};
        auto described = describe_media(plain, {source.string()});
        ASSERT_TRUE(described[0]) << described[0].error();
    }
    const std::string runs = (dir.path() / "runs.log").string();
    Tool logging{make_fake_tool(dir.path() / "ffmpeg", "printf '%s\\n' \"$*\" >>'" + runs +
                                                           "'\nexec '" SYSTEM_FFMPEG "' \"$@\"\n"),
                 dir.path().string(), nullptr};
    const std::string pattern = (dir.path() / "piece_%03d").string() + source.extension().string();
    auto split = plan_fast_split(logging, source.string(), pattern, c.interval, nullptr);
    ASSERT_TRUE(split) << split.error();
    const std::string logged = fs::exists(runs) ? read_text(runs) : "";
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), c.runs) << logged;
    EXPECT_THAT(values_after(split->args, "-segment_times"), ElementsAre(c.segment_times));
    std::vector<std::string> maps = values_after(split->args, "-map");
    ASSERT_THAT(maps, SizeIs(1 + c.dropped.size()));
    EXPECT_EQ(maps[0], "0");
    EXPECT_EQ(std::vector<std::string>(maps.begin() + 1, maps.end()), c.dropped);
    ASSERT_EQ(split->pieces.streams.size(), c.pieces.size());
    for (size_t k = 0; k < c.pieces.size(); ++k) {
        EXPECT_EQ(split->pieces.streams[k].kind, c.pieces[k].kind) << k;
        EXPECT_EQ(split->pieces.streams[k].codec, c.pieces[k].codec) << k;
        EXPECT_EQ(split->pieces.streams[k].language, c.pieces[k].language) << k;
    }
    EXPECT_EQ(split->args.back(), pattern);
}

INSTANTIATE_TEST_SUITE_P(Sources, FastSplitPlan, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return plan_case_name(info.param); });

}  // namespace fast_split_test
