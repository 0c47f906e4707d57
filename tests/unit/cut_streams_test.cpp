// What a cut keeps of its source's streams and chapters, and what it plans
// its result to hold, from facts written out by hand.
#include "media/cut/cut_streams.h"

#include <gtest/gtest.h>

namespace {

StreamFacts stream(int index, StreamKind kind, const std::string& codec,
                   const std::string& language = "") {
    StreamFacts facts;
    facts.index = index;
    facts.kind = kind;
    facts.codec = codec;
    facts.language = language;
    return facts;
}

// A film in MKV: a picture, two sound tracks, two subtitles, a font, a time code.
MediaFacts film() {
    MediaFacts facts;
    facts.video = VideoFacts{};
    facts.video->codec = "h264";
    facts.streams = {stream(0, StreamKind::video, "h264"),
                     stream(1, StreamKind::audio, "aac", "chi"),
                     stream(2, StreamKind::audio, "aac", "eng"),
                     stream(3, StreamKind::subtitle, "subrip", "chi"),
                     stream(4, StreamKind::subtitle, "ass", "eng"),
                     stream(5, StreamKind::attachment, "ttf"),
                     stream(6, StreamKind::data, "bin_data")};
    return facts;
}

std::vector<int> indexes(const std::vector<StreamFacts>& streams) {
    std::vector<int> found;
    for (const auto& s : streams) found.push_back(s.index);
    return found;
}

}  // namespace

TEST(CutStreams, ACutIntoTheSourcesFormatKeepsEverySoundSubtitleAndAttachment) {
    CutStreams kept = cut_streams(film(), "/v/film.mkv", "/v/work/result.MKV");
    EXPECT_EQ(indexes(kept.sounds), (std::vector<int>{1, 2}));
    EXPECT_EQ(indexes(kept.subtitles), (std::vector<int>{3, 4}));
    EXPECT_EQ(indexes(kept.attachments), (std::vector<int>{5}));
}

TEST(CutStreams, ACutIntoAnotherFormatKeepsTheSoundTracksOnly) {
    CutStreams kept = cut_streams(film(), "/v/film.mkv", "/v/work/result.mp4");
    EXPECT_EQ(indexes(kept.sounds), (std::vector<int>{1, 2}));
    EXPECT_TRUE(kept.subtitles.empty());
    EXPECT_TRUE(kept.attachments.empty());
}

TEST(CutStreams, ThePlanListsThePictureThenTheKeptStreamsInTheOrderTheyAreMapped) {
    MediaFacts source = film();
    StreamPlan plan = cut_stream_plan(source, cut_streams(source, "a.mkv", "b.mkv"), 2);
    std::vector<std::tuple<StreamKind, std::string, std::string>> planned;
    for (const auto& s : plan.streams) planned.emplace_back(s.kind, s.codec, s.language);
    EXPECT_EQ(planned, (std::vector<std::tuple<StreamKind, std::string, std::string>>{
                           {StreamKind::video, "h264", ""},
                           {StreamKind::audio, "aac", "chi"},
                           {StreamKind::audio, "aac", "eng"},
                           {StreamKind::subtitle, "subrip", "chi"},
                           {StreamKind::subtitle, "ass", "eng"},
                           {StreamKind::attachment, "ttf", ""}}));
    EXPECT_EQ(plan.chapters, 2u);
}

struct ChapterCase {
    const char* name;
    double start;
    double end;
    std::vector<ChapterFacts> expected;
};

class ChaptersWithin : public ::testing::TestWithParam<ChapterCase> {};

// Chapters of a second each: 一 [0, 1), 二 [1, 2), 三 [2, 3); a picture lasts 0.04 s.
TEST_P(ChaptersWithin, AreClippedToTheRangeAndCountedFromItsStart) {
    const std::vector<ChapterFacts> chapters = {{0, 1, "一"}, {1, 2, "二"}, {2, 3, "三"}};
    auto within = chapters_within(chapters, GetParam().start, GetParam().end, 0.04);
    ASSERT_EQ(within.size(), GetParam().expected.size());
    for (size_t k = 0; k < within.size(); ++k) {
        EXPECT_EQ(within[k].title, GetParam().expected[k].title);
        EXPECT_NEAR(within[k].start, GetParam().expected[k].start, 1e-9);
        EXPECT_NEAR(within[k].end, GetParam().expected[k].end, 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChaptersWithin,
    ::testing::Values(
        ChapterCase{"Whole", 0, 3, {{0, 1, "一"}, {1, 2, "二"}, {2, 3, "三"}}},
        ChapterCase{"AcrossTwoEdges", 0.5, 2.5, {{0, 0.5, "一"}, {0.5, 1.5, "二"}, {1.5, 2, "三"}}},
        ChapterCase{"ExactlyOne", 1, 2, {{0, 1, "二"}}},
        // A picture's worth or less of a neighbour is the rounding of times.
        ChapterCase{"ASliverOfTheNext", 1.02, 2.02, {{0, 0.98, "二"}}},
        ChapterCase{"InsideOne", 1.2, 1.6, {{0, 0.4, "二"}}}, ChapterCase{"PastTheEnd", 3, 4, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CutMetadata, WritesTheTagsThenEachChapterInMicrosecondsEscaped) {
    EXPECT_EQ(cut_metadata({{"title", "Film; Title"}, {"creation_time", "2024-05-01T10:00:00Z"}},
                           {{0, 0.5, "第1章"}, {0.5, 1.25, "a=b;c#d\\e"}}),
              ";FFMETADATA1\n"
              "title=Film\\; Title\ncreation_time=2024-05-01T10:00:00Z\n"
              "[CHAPTER]\nTIMEBASE=1/1000000\nSTART=0\nEND=500000\ntitle=第1章\n"
              "[CHAPTER]\nTIMEBASE=1/1000000\nSTART=500000\nEND=1250000\n"
              "title=a\\=b\\;c\\#d\\\\e\n");
    EXPECT_EQ(cut_metadata({}, {}), ";FFMETADATA1\n");
}

// A phone's clip is shown turned: its cut must be turned as much, and an
// upright film's must not be turned at all.
TEST(CutStreams, ThePlanHoldsThePictureToItsSourcesRotation) {
    for (double rotation : {-90.0, 90.0, 180.0, 0.0}) {
        SCOPED_TRACE(rotation);
        MediaFacts source = film();
        source.streams[0].rotation = rotation;
        StreamPlan plan = cut_stream_plan(source, cut_streams(source, "a.mp4", "b.mp4"), 0);
        ASSERT_FALSE(plan.streams.empty());
        EXPECT_EQ(plan.streams[0].kind, StreamKind::video);
        EXPECT_EQ(plan.streams[0].rotation, rotation);
    }
}

// A cut re-encoded whole in another codec (no encoder joins the source's)
// holds its picture to no codec, its other streams still to theirs.
TEST(CutStreams, APictureEncodedInAnotherCodecIsHeldToNoCodec) {
    MediaFacts source = film();
    CutPicture made;
    made.other_codec = true;
    StreamPlan plan = cut_stream_plan(source, cut_streams(source, "a.mkv", "b.mkv"), 0, made);
    ASSERT_EQ(plan.streams.size(), 6u);
    EXPECT_EQ(plan.streams[0].kind, StreamKind::video);
    EXPECT_EQ(plan.streams[0].codec, "");
    EXPECT_EQ(plan.streams[1].codec, "aac");
}

// A phone's clip (stored 64×48, shown turned a quarter) turned upright for a
// format that stores no turn: its result stores none and shows portrait.
TEST(CutStreams, APictureTurnedUprightIsHeldToNoTurnAndTheShownSize) {
    for (double rotation : {-90.0, 90.0, 270.0, 180.0}) {
        SCOPED_TRACE(rotation);
        MediaFacts source = film();
        source.streams[0].rotation = rotation;
        source.streams[0].width = 64;
        source.streams[0].height = 48;
        CutPicture made;
        made.upright = true;
        StreamPlan plan = cut_stream_plan(source, cut_streams(source, "a.mp4", "b.mkv"), 0, made);
        ASSERT_FALSE(plan.streams.empty());
        EXPECT_EQ(plan.streams[0].rotation, 0);
        const bool quarter = rotation != 180;
        EXPECT_EQ(plan.streams[0].width, quarter ? 48 : 64);
        EXPECT_EQ(plan.streams[0].height, quarter ? 64 : 48);
    }
}
