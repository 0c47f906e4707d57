/*
 * Checks how a set of probed files is judged before merging, which encoder arguments would make
 * another file match the first, and where each stream of a finished part ends. Facts are built by
 * hand from one shared baseline and changed a field at a time, so a result can be traced to that
 * field. The first file of a list is the reference the others are compared with. The end times are
 * read from a packet listing held as text, so no media file is opened here.
 */
#include "media/merge_plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "media/videos.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Baseline that every case starts from. The container is a parameter because it is the one field
// that cases set without otherwise touching the returned facts.
MediaFacts clip(std::string container = "mov,mp4,m4a,3gp,3g2,mj2") {
    MediaFacts facts;
    facts.container = std::move(container);
    facts.duration = 10;
    facts.video = VideoFacts{"h264", "High", "yuv420p", 1280, 720, 25, 12800};
    facts.audio = AudioFacts{"aac", "LC", 44100, "stereo", 2};
    facts.video_streams = facts.audio_streams = 1;
    return facts;
}

}  // namespace

TEST(PlanMerge, NamesWhatDiffersAndTheRoute) {
    MediaFacts rate = clip();
    rate.audio->sample_rate = 48000;
    MediaFacts size = clip();
    size.video->width = 320;
    size.video->height = 180;
    size.video->frame_rate = 29.97;
    MediaFacts mkv = clip("matroska,webm");
    // The time base differs from the baseline's 12800 as well, yet the case below expects
    // "container" as the sole difference.
    mkv.video->time_base = 1000;
    MediaFacts silent = clip();
    silent.audio.reset();
    MediaFacts sound_only = clip();
    sound_only.video.reset();
    MediaFacts near_rate = clip();
    // 0.004 frames per second away from 25 still has to count as the same rate, or the "alike"
    // case would lose its lossless route.
    near_rate.video->frame_rate = 25.004;

    struct Case {
        const char* name;
        std::vector<MediaFacts> files;
        MergeRoute route;
        bool direct;
        std::string summary;
        // Expected differences of files[1]; those of a third file show up through the summary
        // instead.
        std::vector<std::string> second_differs;
    } cases[] = {
        {"alike", {clip(), clip(), near_rate}, MergeRoute::lossless, true, "可以无损合并", {}},
        {"another container",
         {clip(), mkv},
         MergeRoute::lossless,
         false,
         "可以无损合并",
         {"container"}},
        {"sample rate",
         {clip(), rate},
         MergeRoute::convert,
         false,
         "需要先转换 1 个文件：b（采样率不同）",
         {"sampleRate"}},
        {"size and rate",
         {clip(), size, rate},
         MergeRoute::convert,
         false,
         "需要先转换 2 个文件：b（分辨率、帧率不同）；c（采样率不同）",
         {"size", "frameRate"}},
        {"no sound", {clip(), silent}, MergeRoute::impossible, true, "无法合并：b 没有声音", {}},
        {"no picture",
         {clip(), sound_only},
         MergeRoute::impossible,
         true,
         "无法合并：b 没有画面",
         {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names = {"a", "b", "c"};
        // plan_merge gets one name per file, so the spare names are cut off for the two-file
        // cases.
        names.resize(c.files.size());
        MergePlan plan = plan_merge(c.files, names);
        EXPECT_EQ(plan.route, c.route) << c.name;
        EXPECT_EQ(plan.direct, c.direct) << c.name;
        EXPECT_EQ(plan.summary, c.summary) << c.name;
        ASSERT_EQ(plan.files.size(), c.files.size()) << c.name;
        EXPECT_THAT(plan.files[0].differences, IsEmpty()) << c.name;
        EXPECT_EQ(plan.files[1].differences, c.second_differs) << c.name;
        EXPECT_EQ(plan.files[1].convert, c.route == MergeRoute::convert) << c.name;
    }
    // With no files there is no reference to compare with, and the answer is a route rather than a
    // failure.
    EXPECT_EQ(plan_merge({}, {}).route, MergeRoute::impossible);
}

TEST(MatchingArguments, TakeTheFirstFilesStreamsOrRefuse) {
    auto args = matching_arguments(clip());
    ASSERT_TRUE(args);
    EXPECT_THAT(*args, ::testing::Contains(
                           "scale=1280:720:force_original_aspect_ratio=decrease,pad=1280:720:"
                           "(ow-iw)/2:(oh-ih)/2,setsar=1,fps=25,format=yuv420p"));
    // The trailing space after each argument lets the searches below match whole arguments and
    // prove that an option is directly followed by its value.
    std::string joined;
    for (const auto& arg : *args) joined += arg + " ";
    EXPECT_THAT(joined, ::testing::HasSubstr("-c:v libx264 "));
    EXPECT_THAT(joined, ::testing::HasSubstr("-c:a aac -ar 44100 -ac 2 "));
    EXPECT_EQ(part_container(clip()), "mpegts");

    MediaFacts webm = clip("matroska,webm");
    webm.video->codec = "vp9";
    webm.audio->codec = "opus";
    EXPECT_EQ(part_container(webm), "matroska");
    MediaFacts unknown = clip();
    unknown.video->codec = "prores";
    EXPECT_FALSE(matching_arguments(unknown)) << "no encoder is known for it";
}

TEST(StreamEnds, ReadsTheLastPacketOfEachKindInItsTimeBase) {
    const char* listing =
        "#tb 0: 1/12800\n#media_type 0: video\n#codec_id 0: h264\n"
        "#tb 1: 1/48000\n#media_type 1: audio\n"
        "0,      12544,      12800,      512,      161, 0x1ef74cc1\n"
        "1,      94208,      94208,     1024,      139, 0x2cbe40f2\n"
        "0,      12800,      13312,      512,      170, 0xad1f520f, F=0x0\n"
        "1,      95232,      95232,      768,      175, 0x33fb5696\n";
    StreamEnds ends = stream_ends_from_framecrc(listing);
    ASSERT_TRUE(ends.video);
    ASSERT_TRUE(ends.audio);
    // The end is presentation time plus duration, not decode time: 13312 + 512 = 13824 ticks of
    // 1/12800 is 1.08 s, whereas the decode time 12800 would give 1.04 s. Audio ends at 96000 /
    // 48000 = 2 s.
    EXPECT_DOUBLE_EQ(*ends.video, (13312.0 + 512) / 12800);
    EXPECT_DOUBLE_EQ(*ends.audio, (95232.0 + 768) / 48000);
    // A stream that is announced but has no packets has no end, which is different from ending at
    // 0.
    EXPECT_FALSE(stream_ends_from_framecrc("#tb 0: 1/44100\n#media_type 0: audio\n").audio);
}
