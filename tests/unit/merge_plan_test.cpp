/*
 * Checks, with hand-built media facts and no real media, how a set of files is planned into one:
 * the route chosen, the tracks kept, the sound packets copied and the words shown to the user. The
 * first file is the reference throughout, so tests change one property of a later file and expect
 * that property to be named. Facts go through plan_merge to a plan, which the stream check then
 * holds a result against; the packet tests instead feed timings straight to kept_sound_packets,
 * whose ranges become an expression of what to drop. The tests share builders but no mutable
 * state.
 */
#include "media/merge/merge_plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "media/merge/videos.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Baseline that the other facts are derived from: a test alters a field or two, so whatever the
// plan reports comes from that change. It fills the one-picture, one-sound summary but adds
// nothing to the streams list, which film() does for tests about separate tracks.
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
    // The time base differs from the baseline's 12800 as well, yet only the container is expected
    // among the differences and the route stays lossless.
    mkv.video->time_base = 1000;
    MediaFacts silent = clip();
    silent.audio.reset();
    MediaFacts sound_only = clip();
    sound_only.video.reset();
    MediaFacts near_rate = clip();
    // 0.004 frames per second away from 25 must count as the same rate. It sits third in the
    // "alike" case, where a reported difference would show in the route or the summary.
    near_rate.video->frame_rate = 25.004;

    // The route and direct are independent: another container stays lossless but is not direct,
    // while a file without sound is both. second_differs covers only the file at index 1; what a
    // third file contributes is seen through the summary.
    struct Case {
        const char* name;
        std::vector<MediaFacts> files;
        MergeRoute route;
        bool direct;
        std::string summary;
        std::vector<std::string> second_differs;
    } cases[] = {
        {"alike", {clip(), clip(), near_rate}, MergeRoute::lossless, true, "可以无损合并", {}},
        {"another container",
         {clip(), mkv},
         MergeRoute::lossless,
         false,
         "可以无损合并",
         {"container"}},
        // Sound is re-encoded to fit (by the join, which reads each file's
        // sound itself); only a picture asks for a conversion.
        {"sample rate",
         {clip(), rate},
         MergeRoute::lossless,
         true,
         "可以合并，声音将转换：b（采样率不同）",
         {"sampleRate"}},
        {"size and rate",
         {clip(), size, rate},
         MergeRoute::convert,
         false,
         "需要先转换 1 个文件：b（分辨率、帧率不同）；声音将转换：c（采样率不同）",
         {"size", "frameRate"}},
        // A file without sound gets silence, laid under its picture by the
        // join, which then encodes the sound once.
        {"no sound",
         {clip(), silent},
         MergeRoute::lossless,
         true,
         "画面可以无损合并，声音将重新编码一次；b 没有声音，将以静音填充",
         {"tracks"}},
        {"no sound first",
         {silent, clip()},
         MergeRoute::lossless,
         true,
         "画面可以无损合并，声音将重新编码一次；a 没有声音，将以静音填充",
         {}},
        {"no picture",
         {clip(), sound_only},
         MergeRoute::impossible,
         true,
         "无法合并：b 没有画面",
         {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names = {"a", "b", "c"};
        // One name per file, since the summary refers to files by name: three names and two files
        // become "a" and "b".
        names.resize(c.files.size());
        MergePlan plan = plan_merge(c.files, names);
        EXPECT_EQ(plan.route, c.route) << c.name;
        EXPECT_EQ(plan.direct, c.direct) << c.name;
        EXPECT_EQ(plan.summary, c.summary) << c.name;
        // Stops before files[0] and files[1] are indexed, should the plan hold fewer entries than
        // the input.
        ASSERT_EQ(plan.files.size(), c.files.size()) << c.name;
        // The reference has no differences, even when it is the one lacking sound, as in "no sound
        // first".
        EXPECT_THAT(plan.files[0].differences, IsEmpty()) << c.name;
        EXPECT_EQ(plan.files[1].differences, c.second_differs) << c.name;
        // Holds for all the cases because the one that converts has its odd picture at index 1.
        // Its third file differs in sound only and is counted out of the "1 个文件" in the summary.
        EXPECT_EQ(plan.files[1].convert, c.route == MergeRoute::convert) << c.name;
    }
    // An empty list is a valid call that yields a plan with the impossible route.
    EXPECT_EQ(plan_merge({}, {}).route, MergeRoute::impossible);
    // Among sound files, one without sound has nothing to join.
    MediaFacts nothing = sound_only;
    // Now it has neither picture nor sound. As the first file has no picture either, the missing
    // sound is what must be reported.
    nothing.audio.reset();
    EXPECT_EQ(plan_merge({sound_only, nothing}, {"a", "b"}).summary, "无法合并：b 没有声音");
}

TEST(MatchingArguments, TakeTheFirstFilesStreamsOrRefuse) {
    auto args = matching_arguments(clip());
    ASSERT_TRUE(args);
    // The whole filter chain is one argument, hence the match on a full element. It fits a picture
    // inside the reference size and centres it: a 640x480 source scales to 960x720, then gets
    // (1280-960)/2 = 160 pixels of padding on each side.
    EXPECT_THAT(*args, ::testing::Contains(
                           "scale=1280:720:force_original_aspect_ratio=decrease,pad=1280:720:"
                           "(ow-iw)/2:(oh-ih)/2,setsar=1,fps=25,format=yuv420p"));
    // Joined with a space after every argument, so a search can check that a flag is directly
    // followed by its value, and the closing space keeps "-ac 2 " from matching a longer number.
    std::string joined;
    for (const auto& arg : *args) joined += arg + " ";
    EXPECT_THAT(joined, ::testing::HasSubstr("-c:v libx264 "));
    EXPECT_THAT(joined, ::testing::HasSubstr("-c:a aac -ar 44100 -ac 2 "));
    // The container of a converted part need not be the source's: this clip comes from the MP4
    // family and its parts are MPEG-TS.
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
    // After the stream index come decoding time, presentation time and duration, in units of that
    // stream's #tb. The last video line has a decoding time (12800) unlike its presentation time
    // (13312) and a trailing flag field, so a reader taking the wrong column or expecting a fixed
    // number of fields would be caught.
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
    // Presentation time plus duration: 13824 / 12800 = 1.08 s. Starting from the decoding time
    // would give 1.04 s.
    EXPECT_DOUBLE_EQ(*ends.video, (13312.0 + 512) / 12800);
    EXPECT_DOUBLE_EQ(*ends.audio, (95232.0 + 768) / 48000);
    // A stream that is declared but lists no packet has no end, which is different from an end at
    // 0.
    EXPECT_FALSE(stream_ends_from_framecrc("#tb 0: 1/44100\n#media_type 0: audio\n").audio);
}

namespace {

// The sound packets of an AAC file at 48 kHz as the MP4 demuxer lists them:
// one packet of priming before 0, then whole frames, the last cut to the
// sound's end.
std::vector<ListedPacket> aac_packets(double sound_start, double sound_seconds) {
    const double frame = 1024.0 / 48000;
    std::vector<ListedPacket> packets = {{sound_start - frame, frame}};
    // The 1e-9 keeps rounding in the running sum from adding an almost empty packet when the sound
    // is a whole number of frames. For 1.34 s, 62.8125 frames give 63 packets, the last 0.8125 of
    // a frame long; with the priming packet that makes 64.
    for (double at = 0; at < sound_seconds - 1e-9; at += frame)
        packets.push_back({sound_start + at, std::min(frame, sound_seconds - at)});
    return packets;
}

}  // namespace

// Checks the error at every join against the ideal timeline, not against the previous join, so
// small errors that add up are caught. A picture of 1.001 s is 46.92 frames: keeping 47 each time
// would be about three frames late by the fortieth file.
TEST(CopiedSound, EveryJoinStaysWithinHalfAPacketOfThePicturesHoweverManyFiles) {
    const double frame = 1024.0 / 48000;
    struct Case {
        const char* name;
        double picture_seconds;
        double sound_seconds;
        size_t files;
    } cases[] = {{"sound two pictures longer", 1.3, 1.34, 3},
                 {"sound a little shorter", 1.3, 1.26, 3},
                 {"many files of an awkward length", 1.001, 1.0, 40},
                 {"sound as long as the picture", 2.0, 2.0, 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<ListedPacket>> files(c.files, aac_packets(0, c.sound_seconds));
        std::vector<FileTimes> pictures(c.files, {0, c.picture_seconds, 0});
        auto kept = kept_sound_packets(files, pictures);
        ASSERT_TRUE(kept);
        ASSERT_EQ(kept->size(), c.files);
        EXPECT_EQ(kept->front().first, 0u) << "the first file plays as it is";
        // A player plays the kept packets one after another, a frame each.
        double heard = files[0][0].time;
        for (size_t k = 0; k < c.files; ++k) {
            // A half-open range of packet indices within file k. It may start at 0 in later files
            // too: with 1.26 s of sound the first file's packets play until 1.28 s, and the next
            // file's priming packet belongs at 1.2787 s, whereas its packet 1 belongs at 1.3 s,
            // too far off.
            auto [first, end] = (*kept)[k];
            // Every file must contribute at least one packet; this also keeps the unsigned end -
            // first below from wrapping.
            ASSERT_LT(first, end);
            // Where the packet belongs if file k's picture starts right after the k pictures
            // before it.
            double placed = c.picture_seconds * static_cast<double>(k) + files[k][first].time;
            // Half a frame is about 10.7 ms, the best that whole packets can promise. The 1e-9
            // absorbs floating-point error from the sums.
            EXPECT_LE(std::fabs(heard - placed), frame / 2 + 1e-9) << "join " << k;
            heard += frame * static_cast<double>(end - first);
        }
        // Sound running past the last picture is not trimmed, as no join follows it.
        EXPECT_EQ(kept->back().second, files.back().size()) << "the last file keeps its end";
    }
    // The packets of the three files of 1.34 s under pictures of 1.3 s.
    std::vector<std::vector<ListedPacket>> three(3, aac_packets(0, 1.34));
    auto kept = kept_sound_packets(three, std::vector<FileTimes>(3, {0, 1.3, 0}));
    ASSERT_TRUE(kept);
    using Range = std::pair<size_t, size_t>;
    // From one frame before 0, 62 packets play until 61 frames, or 1.3013 s, the nearest to the
    // second picture's start at 1.3 s. Later files skip their priming packet, and the last keeps
    // its two extra packets.
    EXPECT_THAT(*kept, ElementsAre(Range{0, 62}, Range{1, 62}, Range{1, 64}));
    // The packet number n runs on across files, so each range is shifted by the full packet counts
    // before it, dropped packets included: the second file's 62 and 63 become 64 + 62 = 126 and
    // 127. The bounds of between are inclusive, and the commas are escaped because a bare one
    // separates filters in FFmpeg.
    EXPECT_EQ(dropped_packets_expression({64, 64, 64}, *kept),
              "between(n\\,62\\,63)+between(n\\,64\\,64)+between(n\\,126\\,127)+"
              "between(n\\,128\\,128)");
    // With nothing to drop the expression is empty, a case that callers have to tell apart.
    EXPECT_EQ(dropped_packets_expression({64}, {{0, 64}}), "");
}

TEST(CopiedSound, AJoinThatCopiedPacketsCannotHoldIsRefused) {
    // Sound that ends well before its picture leaves a gap no packet fills;
    // sound that starts well after it would have to wait for it.
    struct Case {
        // The odd file sits in the middle, so it has a join on both sides. Even played as whole
        // frames, 1.2 s of sound stops at 1.216 s, 84 ms short of the next picture. In the late
        // case the sound still ends with the picture, at 1.3 s, leaving the late start as the only
        // obstacle.
        const char* name;
        std::vector<ListedPacket> second;
    } cases[] = {{"sound ends 0.1 s early", aac_packets(0, 1.2)},
                 {"sound starts 0.2 s late", aac_packets(0.2, 1.1)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<ListedPacket>> files = {aac_packets(0, 1.3), c.second,
                                                        aac_packets(0, 1.3)};
        EXPECT_FALSE(kept_sound_packets(files, std::vector<FileTimes>(3, {0, 1.3, 0})));
    }
}

namespace {

// An empty language stands for a track without a language tag. The sample rate and channels are
// set for every kind, pictures and subtitles included.
StreamFacts track(int index, StreamKind kind, std::string codec, std::string language) {
    StreamFacts stream;
    stream.index = index;
    stream.kind = kind;
    stream.codec = std::move(codec);
    stream.language = std::move(language);
    stream.sample_rate = 44100;
    stream.channels = 2;
    return stream;
}

// The picture takes index 0 and the given tracks keep their own indices, so callers number them
// from 1 in list order.
MediaFacts film(std::vector<StreamFacts> tracks) {
    MediaFacts facts = clip("matroska,webm");
    facts.streams.push_back(track(0, StreamKind::video, "h264", ""));
    for (auto& stream : tracks) facts.streams.push_back(std::move(stream));
    return facts;
}

}  // namespace

TEST(PlanMerge, MatchesTracksByLanguageThenByPlaceAndTellsWhatIsLost) {
    // The image subtitle can't go into MP4, which leaves three planned tracks out of four.
    MediaFacts first =
        film({track(1, StreamKind::audio, "aac", "chi"), track(2, StreamKind::audio, "aac", "eng"),
              track(3, StreamKind::subtitle, "subrip", "chi"),
              track(4, StreamKind::subtitle, "hdmv_pgs_subtitle", "eng")});
    MediaFacts swapped =
        film({track(1, StreamKind::audio, "aac", "eng"), track(2, StreamKind::audio, "aac", "chi"),
              track(3, StreamKind::subtitle, "ass", ""),
              track(4, StreamKind::subtitle, "hdmv_pgs_subtitle", "eng")});
    MergePlan plan = plan_merge({first, swapped}, {"a", "b"});
    EXPECT_EQ(plan.route, MergeRoute::lossless);
    EXPECT_TRUE(plan.direct) << "the join reads each file's sound tracks where they are";
    ASSERT_EQ(plan.tracks.size(), 3u);
    // One source per file, in file order; the number after the colon is the stream's index in that
    // file. Chinese sound is stream 1 in the first file and stream 2 in the second.
    EXPECT_THAT(plan.tracks[0].sources, ElementsAre("0:1", "0:2"));
    EXPECT_THAT(plan.tracks[1].sources, ElementsAre("0:2", "0:1"));
    // The second file's subtitle has no language, so it pairs with the first file's by position
    // despite being ass, not subrip.
    EXPECT_THAT(plan.tracks[2].sources, ElementsAre("0:3", "0:3")) << "by place";
    EXPECT_EQ(plan.tracks[2].codec, "mov_text");
    EXPECT_THAT(plan.files[1].differences, ElementsAre("tracks"));
    EXPECT_THAT(plan.losses, ElementsAre("第 2 条字幕（eng）是图像字幕，MP4 不能保存"));

    // Subtitles are copied by the concatenation: one elsewhere needs parts.
    MediaFacts subtitles_swapped =
        film({track(1, StreamKind::audio, "aac", "chi"), track(2, StreamKind::audio, "aac", "eng"),
              track(3, StreamKind::subtitle, "subrip", "eng"),
              track(4, StreamKind::subtitle, "subrip", "chi")});
    plan = plan_merge({first, subtitles_swapped}, {"a", "b"});
    EXPECT_FALSE(plan.direct);
    EXPECT_THAT(plan.tracks[2].sources, ElementsAre("0:3", "0:4"));

    // A track that a later file lacks is dropped from the result. The Chinese track does not fall
    // back to pairing by place with the English one, though both come first among their file's
    // sound.
    MediaFacts english = film({track(1, StreamKind::audio, "aac", "eng")});
    plan = plan_merge({first, english}, {"a", "b"});
    ASSERT_EQ(plan.tracks.size(), 1u) << "only the English track is in both";
    EXPECT_EQ(plan.tracks[0].language, "eng");
    EXPECT_THAT(plan.tracks[0].sources, ElementsAre("0:2", "0:1"));
}

TEST(PlanMerge, SoundOnlyGoesIntoTheFirstFilesKindOfSoundFile) {
    // The streams list stays empty here, so the single planned track comes from the audio summary
    // alone.
    auto sound_file = [](std::string codec) {
        MediaFacts facts = clip();
        facts.video.reset();
        facts.audio->codec = std::move(codec);
        return facts;
    };
    // The second file is always mp3, so the extension and codec can only follow from the first. A
    // codec without a sound file kind of its own, wmav2, ends up as AAC in .m4a.
    struct Case {
        const char* codec;
        const char* extension;
        const char* result_codec;
    } cases[] = {{"aac", ".m4a", "aac"},
                 {"mp3", ".mp3", "mp3"},
                 {"pcm_s16le", ".wav", "pcm_s16le"},
                 {"flac", ".flac", "flac"},
                 {"wmav2", ".m4a", "aac"}};
    for (const auto& c : cases) {
        MergePlan plan = plan_merge({sound_file(c.codec), sound_file("mp3")}, {"a", "b"});
        EXPECT_EQ(plan.route, MergeRoute::lossless) << c.codec;
        EXPECT_EQ(plan.extension, c.extension) << c.codec;
        ASSERT_EQ(plan.tracks.size(), 1u) << c.codec;
        EXPECT_EQ(plan.tracks[0].codec, c.result_codec) << c.codec;
    }
    // A picture's sound that MP4 cannot hold becomes AAC, the first file's too.
    MediaFacts pcm = clip();
    pcm.audio->codec = "pcm_s16le";
    MergePlan plan = plan_merge({pcm, pcm}, {"a", "b"});
    EXPECT_EQ(plan.extension, ".mp4");
    EXPECT_EQ(plan.tracks[0].codec, "aac");
    // One flag per file. Being the reference does not exempt the first file, and two files alike
    // in every respect are still both re-encoded.
    EXPECT_THAT(plan.tracks[0].reencode, ElementsAre(true, true));
}

TEST(MergedStreamPlan, HoldsTheResultToEveryPlannedTrackAndTheChapters) {
    MediaFacts first =
        film({track(1, StreamKind::audio, "aac", "chi"), track(2, StreamKind::audio, "aac", "eng"),
              track(3, StreamKind::subtitle, "subrip", "chi")});
    MergedVideo checked;
    checked.reference = first;
    checked.plan = plan_merge({first, first}, {"a", "b"});
    checked.chapters = {{0, 1, "一"}, {10, 11, "二"}};
    StreamPlan expected = merged_stream_plan(checked);
    // One picture, two sound tracks and one subtitle, in that order; the subtitle is expected as
    // mov_text, the codec it has in the result, not as the source's subrip.
    ASSERT_EQ(expected.streams.size(), 4u);
    EXPECT_EQ(expected.streams[1].language, "chi");
    EXPECT_EQ(expected.streams[2].language, "eng");
    EXPECT_EQ(expected.streams[3].codec, "mov_text");
    EXPECT_EQ(expected.chapters, 2u);

    // A result whose English track vanished fails, and says so.
    MediaFacts result = first;
    result.streams = {track(0, StreamKind::video, "h264", ""),
                      track(1, StreamKind::audio, "aac", "chi"),
                      track(2, StreamKind::subtitle, "mov_text", "chi")};
    // Supplies the two chapters the plan expects, so the missing track is the only shortfall.
    result.chapters = {{0, 1, "一"}, {10, 11, "二"}};
    EXPECT_EQ(plan_mismatch(expected, result), "结果只有 1 条音轨，应有 2 条");
    // Goes in ahead of the subtitle to restore the planned order. Two streams then carry index 2,
    // which the comparison accepts.
    result.streams.insert(result.streams.begin() + 2, track(2, StreamKind::audio, "aac", "eng"));
    EXPECT_EQ(plan_mismatch(expected, result), std::nullopt);
}

TEST(ChaptersMetadata, WritesEachChapterInMillisecondsWithItsTitleEscaped) {
    // Times in seconds become whole milliseconds, 1.5 to 1500. The characters =, ;, # and the
    // backslash each get a backslash in front, and an empty title writes no title line at all.
    EXPECT_EQ(chapters_metadata({{0, 1.5, "第1章"}, {1.5, 3, "a=b;#c\\"}, {3, 4, ""}}),
              ";FFMETADATA1\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1500\ntitle=第1章\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=3000\ntitle=a\\=b\\;\\#c\\\\\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=3000\nEND=4000\n");
}

// The native side words its own refusals in Chinese from the same findings
// the page words (web/src/lib/mergeCheck.js): both read alike.
TEST(MergeSummary, TellsTheFindingsInChinese) {
    // The fields are worded in the order given. Without any, a soundConverted finding reads as
    // sound the result cannot hold.
    auto finding = [](const char* kind, const char* file, std::vector<std::string> fields = {}) {
        MergeFinding f = MergeFinding::of(kind, file);
        f.fields = std::move(fields);
        return f;
    };
    // The number is the track's place among those of its kind, counted from 1, not its stream
    // index. An empty language leaves out the brackets, and an empty file suits findings about the
    // result as a whole.
    auto track = [](const char* kind, const char* file, int number, const char* stream,
                    const char* language) {
        MergeFinding f = MergeFinding::of(kind, file);
        f.track = number;
        f.stream = stream;
        f.language = language;
        return f;
    };
    auto unreadable = [](const char* file, const char* reason) {
        MergeFinding f = MergeFinding::of("unreadable", file);
        f.reason = reason;
        return f;
    };
    auto chapters = MergeFinding::of("chaptersDropped");
    chapters.extension = "mp3";
    // Unreadable and converted files share one lead-in followed by a list, while silence and
    // missing tracks get a full clause per file. Losses come last, after "注意：".
    struct Case {
        MergeRoute route;
        std::vector<MergeFinding> findings;
        std::string summary;
    } cases[] = {
        {MergeRoute::impossible,
         {finding("noSound", "b.mp3"), finding("pictureFirstLacks", "c.mp4")},
         "无法合并：b.mp3 没有声音；c.mp4 有画面而第一个文件没有"},
        {MergeRoute::impossible,
         {unreadable("a.mp4", "不是媒体文件"), unreadable("b.mp4", "x")},
         "无法合并：无法读取 a.mp4（不是媒体文件）；b.mp4（x）"},
        {MergeRoute::impossible, {MergeFinding::of("noFiles")}, "无法合并：没有要合并的视频"},
        {MergeRoute::lossless,
         {finding("soundConverted", "b.mp4", {"sampleRate", "channels"}),
          finding("soundConverted", "c.mkv")},
         "可以合并，声音将转换：b.mp4（采样率、声道不同）；c.mkv（结果无法保存其声音）"},
        {MergeRoute::convert,
         {finding("convert", "b.mp4", {"size", "frameRate"}),
          finding("convert", "c.mp4", {"videoCodec"}),
          finding("soundConverted", "c.mp4", {"audioCodec"})},
         "需要先转换 2 "
         "个文件：b.mp4（分辨率、帧率不同）；c.mp4（视频编码不同）；声音将转换：c.mp4（"
         "音频编码不同）"},
        {MergeRoute::lossless,
         {track("imageSubtitle", "", 2, "subtitle", "eng"),
          track("missingTrack", "b.mkv", 2, "audio", "chi"),
          track("missingTrack", "b.mkv", 2, "subtitle", "")},
         "可以无损合并。注意：第 2 条字幕（eng）是图像字幕，MP4 不能保存；b.mkv "
         "没有音轨（chi）与第一个文件的第 2 条音轨对应，结果将不含这条音轨；b.mkv "
         "没有字幕与第一个文件的第 2 条字幕对应，结果将不含这条字幕"},
        {MergeRoute::lossless,
         {MergeFinding::of("soundEncoded"), finding("silence", "b.mp4"),
          finding("silence", "c.mp4"), chapters},
         "画面可以无损合并，声音将重新编码一次；b.mp4 没有声音，将以静音填充；c.mp4 "
         "没有声音，将以静音填充。注意：mp3 文件不能保存章节，章节将略去"},
        {MergeRoute::lossless,
         {track("soundFileSubtitles", "", 1, "subtitle", ""), chapters},
         "可以无损合并。注意：第 1 条字幕：声音文件不能保存字幕；mp3 文件不能保存章节，章节将略去"},
    };
    for (const auto& c : cases) {
        MergePlan plan;
        // Only the route and findings are set, so the wording must not depend on the plan's files
        // or tracks.
        plan.route = c.route;
        plan.findings = c.findings;
        EXPECT_EQ(merge_summary(plan), c.summary);
    }
}
