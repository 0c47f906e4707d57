// Cut plans worked out by hand on small packet lists: which stretches are
// copied and which re-encoded, where the fast mode really starts, and which
// sound packets go with the picture.
#include "media/cut/cut_plan.h"

#include <gtest/gtest.h>

#include <cmath>

#include "media/cut/cut_proof.h"
#include "media/cut/exact_cut.h"
#include "media/probe/key_frames.h"

namespace {

// 25 pictures a second in ticks of 1/12800 s (512 a picture), groups of ten
// pictures in closed groups with two B pictures: shown 0 1 2 3 ... are
// decoded 0 3 1 2 6 4 5 9 7 8.
PacketStream closed_groups(int groups) {
    // Packets are stored in decoding order and carry the time at which they are shown. Picture 3
    // of the second group is its second packet and has the time 13 * 512 = 6656 ticks, or 0.52 s.
    const int decode_order[10] = {0, 3, 1, 2, 6, 4, 5, 9, 7, 8};
    PacketStream video;
    video.tb_num = 1;
    video.tb_den = 12800;
    for (int g = 0; g < groups; ++g)
        for (int shown : decode_order)
            video.packets.push_back({(g * 10 + shown) * 512, 512, shown == 0, false});
    return video;
}

// Sound in packets of 1024 samples at 48 kHz, with the encoder's priming
// packet first.
PacketStream sound(double seconds) {
    PacketStream audio;
    audio.tb_num = 1;
    audio.tb_den = 48000;
    // The priming packet lies before time zero and is marked as discarded, so it takes index 0
    // without being heard.
    audio.packets.push_back({-1024, 1024, true, true});
    // For 1.6 s the limit is 76800 samples, which gives exactly 75 packets. A length that is no
    // multiple of 1024 would let the last packet run past it.
    for (int64_t pts = 0; pts < static_cast<int64_t>(seconds * 48000); pts += 1024)
        audio.packets.push_back({pts, 1024, true, false});
    return audio;
}

// One expected piece of a plan, in seconds. The end is exclusive: it is the time at which the last
// picture stops being shown.
struct Stretch {
    bool encode;
    double start;
    double end;
    size_t frames;
};

struct PlanCase {
    const char* name;
    CutMode mode;
    // Whether single edges may be encoded and joined to a copy. When it is false, a cut that
    // starts off a key frame is encoded completely.
    bool edges;
    double start;
    double end;
    // Set when nothing can be copied, so that one encoded piece covers the range.
    bool whole_encode;
    std::vector<Stretch> stretches;
};

class CutPlans : public ::testing::TestWithParam<PlanCase> {};

TEST_P(CutPlans, CopyWhatCanBeCopiedAndEncodeTheRest) {
    const PlanCase& c = GetParam();
    // The video has 40 pictures and there is no sound, so only the picture side of the plan is
    // tested.
    PacketList list{closed_groups(4), {}};
    auto plan = plan_cut(list, c.start, c.end, c.mode, c.edges);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan->whole_encode, c.whole_encode);
    // The loop below indexes both lists, so a different length has to end the test here.
    ASSERT_EQ(plan->pieces.size(), c.stretches.size());
    for (size_t k = 0; k < c.stretches.size(); ++k) {
        SCOPED_TRACE("stretch " + std::to_string(k));
        EXPECT_EQ(plan->pieces[k].encode, c.stretches[k].encode);
        // Pieces are kept in ticks and the table in seconds, so the comparison leaves room for
        // rounding.
        EXPECT_NEAR(list.video.seconds(plan->pieces[k].start), c.stretches[k].start, 1e-9);
        EXPECT_NEAR(list.video.seconds(plan->pieces[k].end), c.stretches[k].end, 1e-9);
        // For a cut from 0.44 to 1.2 s, pictures 11 to 19 are encoded, which makes 9, and 20 to 29
        // are copied, which makes 10. In the last fast case the copy takes a group of 10 and then
        // the packets of pictures 20, 23, 21, 22, 26 and 24. That makes 16, although picture 25 is
        // missing before the end at 1.08 s.
        EXPECT_EQ(plan->pieces[k].frames, c.stretches[k].frames);
    }
}

// Key frames at 0, 0.4, 0.8 and 1.2 s; the stream ends at 1.6 s.
INSTANTIATE_TEST_SUITE_P(
    Table, CutPlans,
    ::testing::Values(
        PlanCase{
            "OnKeysCopiesOnly", CutMode::exact, true, 0.4, 1.2, false, {{false, 0.4, 1.2, 20}}},
        PlanCase{"StartOffAKeyEncodesTheHead",
                 CutMode::exact,
                 true,
                 0.44,
                 1.2,
                 false,
                 {{true, 0.44, 0.8, 9}, {false, 0.8, 1.2, 10}}},
        PlanCase{"EndOffAKeyEncodesTheTail",
                 CutMode::exact,
                 true,
                 0.4,
                 1.0,
                 false,
                 {{false, 0.4, 0.8, 10}, {true, 0.8, 1.0, 5}}},
        PlanCase{"BothOffKeysWithoutAWholeGroupBetweenEncodesAll",
                 CutMode::exact,
                 true,
                 0.44,
                 1.0,
                 true,
                 {{true, 0.44, 1.0, 14}}},
        PlanCase{"InsideOneGroupEncodesAll",
                 CutMode::exact,
                 true,
                 0.44,
                 0.6,
                 true,
                 {{true, 0.44, 0.6, 4}}},
        PlanCase{
            "TheWholeFileIsOneCopy", CutMode::exact, true, 0, 1.6, false, {{false, 0, 1.6, 40}}},
        PlanCase{"ToTheEndCopiesTheLastGroups",
                 CutMode::exact,
                 true,
                 0.44,
                 1.6,
                 false,
                 {{true, 0.44, 0.8, 9}, {false, 0.8, 1.6, 20}}},
        PlanCase{"AStartBetweenPicturesTakesTheNearest",
                 CutMode::exact,
                 true,
                 0.43,
                 1.2,
                 false,
                 {{true, 0.44, 0.8, 9}, {false, 0.8, 1.2, 10}}},
        PlanCase{"WithoutEdgeEncodingAllIsEncoded",
                 CutMode::exact,
                 false,
                 0.44,
                 1.2,
                 true,
                 {{true, 0.44, 1.2, 19}}},
        PlanCase{"FastStartsAtTheKeyBefore",
                 CutMode::fast,
                 true,
                 0.44,
                 1.2,
                 false,
                 {{false, 0.4, 1.2, 20}}},
        // Pictures up to 0.96 s need the P picture shown at 1.04 s, decoded
        // before them: the copy holds it and lasts to 1.08 s.
        PlanCase{"FastEndKeepsWhatTheLastPicturesNeed",
                 CutMode::fast,
                 true,
                 0.5,
                 1.0,
                 false,
                 {{false, 0.4, 1.08, 16}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CutPlan, BothEdgesOffKeysAroundOneGroupCopyThatGroup) {
    PacketList list{closed_groups(4), {}};
    auto plan = plan_cut(list, 0.44, 1.32, CutMode::exact, true);
    ASSERT_TRUE(plan);
    // The range holds the keys at 0.8 and 1.2 s, the least that leaves a whole group to copy
    // between two encoded edges.
    ASSERT_EQ(plan->pieces.size(), 3u);
    EXPECT_TRUE(plan->pieces[0].encode);
    EXPECT_FALSE(plan->pieces[1].encode);
    EXPECT_EQ(plan->pieces[1].frames, 10u);  // 0.8 to 1.2
    EXPECT_TRUE(plan->pieces[2].encode);
    EXPECT_EQ(plan->pieces[2].frames, 3u);  // 1.2, 1.24, 1.28
    // The pieces have 9, 10 and 3 pictures: 22 times 0.04 s is 0.88 s, so nothing is lost or
    // doubled where they meet.
    EXPECT_NEAR(plan_length_seconds(list, *plan), 0.88, 1e-9);
}

TEST(CutPlan, SoundStartsAtThePacketNearestThePictureAndLastsAsLong) {
    PacketList list{closed_groups(4), sound(1.6)};
    auto plan = plan_cut(list, 0.44, 1.2, CutMode::exact, true);
    ASSERT_TRUE(plan);
    // Sound is optional in a plan, so its presence is checked before the fields are read.
    ASSERT_TRUE(plan->sound);
    // 0.44 s is sample 21120: the packets start at 20480 and 21504.
    EXPECT_EQ(plan->sound->start, 21504);
    // 0.76 s is 36480 samples: 36 packets (36864) come nearer than 35.
    EXPECT_EQ(plan->sound->count, 36u);
    // The end is exclusive and lies on a packet border, here sample 58368. Sound is only copied in
    // whole packets, so it may differ slightly from the picture's length.
    EXPECT_EQ(plan->sound->end, 21504 + 36 * 1024);
}

TEST(CutPlan, SoundFromTheStartSkipsThePriming) {
    PacketList list{closed_groups(4), sound(1.6)};
    auto plan = plan_cut(list, 0, 0.8, CutMode::exact, true);
    ASSERT_TRUE(plan && plan->sound);
    EXPECT_EQ(plan->sound->start, 0);
    // The index counts the discarded packet too, so the first audible one is number 1.
    EXPECT_EQ(plan->sound->first, 1u);
}

TEST(CutPlan, RefusesAnEmptyOrBackwardRange) {
    PacketList list{closed_groups(2), {}};
    EXPECT_FALSE(plan_cut(list, 0.5, 0.5, CutMode::exact, true));
    EXPECT_FALSE(plan_cut(list, 0.6, 0.2, CutMode::exact, true));
    // The range is not empty as given, so the check has to come after the times are moved to
    // pictures.
    EXPECT_FALSE(plan_cut(list, 0.41, 0.42, CutMode::exact, true));  // both snap to 0.4
}

TEST(KeyFrames, AnOpenGroupsKeyIsNoPlaceToBeginACopy) {
    // The key picture shown at 6 is decoded before pictures 4 and 5.
    PacketStream video;
    video.tb_num = 1;
    video.tb_den = 25;
    // Packet 4 is marked as a key, but packets 5 and 6 are shown before it. A copy beginning there
    // would include pictures that may need the group before, which is absent.
    for (int shown : {0, 3, 1, 2, 6, 4, 5, 9, 7, 8})
        video.packets.push_back({shown, 1, shown == 0 || shown == 6, false});
    // The results are indexes into the packet list in decoding order, not times.
    EXPECT_EQ(clean_cut_points(video), std::vector<size_t>{0});
    video.packets[4].key = false;
    // No later packet is shown before this one, so it is a clean start. Its index is 10 because
    // ten packets precede it.
    video.packets.push_back({10, 1, true, false});
    EXPECT_EQ(clean_cut_points(video), (std::vector<size_t>{0, 10}));
}

TEST(KeyFrames, ReadsTheToolsPacketListing) {
    // The columns begin with stream number, decoding time, showing time and duration. The header
    // lines give each stream its time base and kind, and other header lines have to be skipped. A
    // packet without an F field counts as a key frame and as not discarded, F=0x0 as no key, and
    // F=0x5 as discarded.
    const char* listing =
        "#extradata 0:       39, 0xd5de0ac3\n"
        "#tb 0: 1/12800\n"
        "#media_type 0: video\n"
        "#codec_id 0: h264\n"
        "#tb 1: 1/48000\n"
        "#media_type 1: audio\n"
        "0,      -1024,          0,      512,     4555, 0x487d500c\n"
        "1,      -1024,      -1024,     1024,      212, 0x28a266af, F=0x5, S=1,       10\n"
        "0,       -512,       1536,      512,      371, 0x8cdca9cd, F=0x0\n"
        "1,          0,          0,     1024,      180, 0x11111111\n";
    PacketList list = parse_packet_list(listing);
    ASSERT_TRUE(list.video.present());
    EXPECT_EQ(list.video.tb_den, 12800);
    ASSERT_EQ(list.video.packets.size(), 2u);
    EXPECT_TRUE(list.video.packets[0].key);
    // This is the third column. Taking the decoding time by mistake would give -512.
    EXPECT_EQ(list.video.packets[1].pts, 1536);
    EXPECT_FALSE(list.video.packets[1].key);
    ASSERT_EQ(list.audio.packets.size(), 2u);
    EXPECT_TRUE(list.audio.packets[0].discard);
    EXPECT_FALSE(list.audio.packets[1].discard);
    EXPECT_NEAR(list.audio.seconds(list.audio.packets[0].pts), -1024.0 / 48000, 1e-12);
}

TEST(SplitRanges, EveryPieceLastsTheIntervalAndTheLastTheRest) {
    using Ranges = std::vector<std::pair<double, double>>;
    EXPECT_EQ(split_ranges(20, 15, 0.04), (Ranges{{0, 15}, {15, 20}}));
    // An exact multiple must not leave an empty third piece at the end.
    EXPECT_EQ(split_ranges(30, 15, 0.04), (Ranges{{0, 15}, {15, 30}}));
    // A rest shorter than half a picture goes with the piece before it.
    EXPECT_EQ(split_ranges(30.01, 15, 0.04), (Ranges{{0, 15}, {15, 30.01}}));
    // An interval longer than the file gives one piece that stops at the end of the file.
    EXPECT_EQ(split_ranges(10, 15, 0.04), (Ranges{{0, 10}}));
    // An interval of zero would never advance, so it yields no pieces at all.
    EXPECT_TRUE(split_ranges(10, 0, 0.04).empty());
}

TEST(CutProof, MeanDifferenceOfGreyPictures) {
    EXPECT_DOUBLE_EQ(mean_difference(std::string(4, '\x10'), std::string(4, '\x10')), 0);
    // The length is passed because the strings contain zero bytes, which would otherwise end them.
    // The differences are 2, 0, 2 and 0, with a mean of 1. One goes up and one down, so a sum that
    // kept the signs would cancel to 0.
    EXPECT_DOUBLE_EQ(
        mean_difference(std::string("\x00\x00\xff\xff", 4), std::string("\x02\x00\xfd\xff", 4)), 1);
}

}  // namespace

// Key frames every 0.4 s (closed groups of ten at 25 a second).
TEST(CutSeek, RunsSeekAKeyFrameBeforeTheOneTheyNeed) {
    PacketStream video = closed_groups(5);
    EXPECT_DOUBLE_EQ(seek_lead_seconds(video, 0.3), 0) << "in the first group: the file's start";
    EXPECT_DOUBLE_EQ(seek_lead_seconds(video, 0.5), 0)
        << "a second before 0.4 s is before the start";
    // Before the key frame before the one at 1.2 s, and a second before it.
    EXPECT_DOUBLE_EQ(seek_lead_seconds(video, 1.3), 0.2);
    EXPECT_DOUBLE_EQ(seek_lead_seconds(video, 1.6), 0.6) << "a key frame on the time counts";
    EXPECT_DOUBLE_EQ(seek_lead_seconds(video, 1.5995), 0.6) << "a typed time's rounding too";
}

TEST(CutSeek, AListedStretchIsSoughtASecondBeforeItsFirstCleanKeyFrame) {
    // Packets from 100 s on, the first ones unsettled (see open_head): the
    // first clean key frame is at 100.8 s, the one at 100.4 s is a key packet.
    PacketStream stretch = closed_groups(5);
    for (auto& packet : stretch.packets) packet.pts += 100 * 12800;
    stretch.open_head = kMostHeldPictures;
    EXPECT_NEAR(seek_lead_seconds(stretch, 100.9), 99.8, 1e-9);
    EXPECT_NEAR(copy_from_seconds(stretch, 100.8), 100.401, 1e-9);
}

TEST(CutSeek, ACopyTakesPacketsFromJustAfterTheKeyFrameBefore) {
    PacketStream video = closed_groups(3);
    // The key packet at 0.8 s is decoded before its presentation (B pictures
    // are held): from just after the key frame at 0.4 s only it is a key.
    EXPECT_NEAR(copy_from_seconds(video, 0.8), 0.401, 1e-9);
    EXPECT_NEAR(copy_from_seconds(video, 0.4), 0.001, 1e-9);
    EXPECT_DOUBLE_EQ(copy_from_seconds(video, 0), 0) << "the first key frame: from the start";
}

TEST(CutPlan, SoundAloneIsCutInItsSound) {
    PacketList list;
    list.audio = sound(10);
    ASSERT_TRUE(sound_only(list));
    auto exact = plan_cut(list, 2.5, 5.5, CutMode::exact, false);
    ASSERT_TRUE(exact) << exact.error();
    EXPECT_DOUBLE_EQ(plan_start_seconds(list, *exact), 2.5) << "to the sample";
    EXPECT_DOUBLE_EQ(plan_length_seconds(list, *exact), 3);
    EXPECT_TRUE(exact->whole_encode);
    ASSERT_EQ(exact->pieces.size(), 1u);
    EXPECT_TRUE(exact->pieces[0].encode);

    auto fast = plan_cut(list, 2.5, 5.5, CutMode::fast, false);
    ASSERT_TRUE(fast) << fast.error();
    // Packets of 1024 samples: the one starting at 117 × 1024 / 48000 =
    // 2.496 s is nearest, and 141 of them come nearest to 3 s.
    ASSERT_TRUE(fast->sound);
    EXPECT_EQ(fast->sound->first, 118u) << "after the priming packet";
    EXPECT_EQ(fast->sound->count, 141u);
    EXPECT_DOUBLE_EQ(plan_start_seconds(list, *fast), 117 * 1024 / 48000.0);
    EXPECT_DOUBLE_EQ(plan_length_seconds(list, *fast), 141 * 1024 / 48000.0);
    EXPECT_FALSE(fast->pieces[0].encode);

    auto past = plan_cut(list, 10.5, 11, CutMode::exact, false);
    EXPECT_FALSE(past);
}

// A result's reading made by hand: 3 s of picture from 0, and sound.
CutReading reading_of(int64_t sound_start) {
    CutReading reading;
    reading.packets.video.tb_num = 1;
    reading.packets.video.tb_den = 25;
    for (int k = 0; k < 75; ++k) reading.packets.video.packets.push_back({k, 1, k == 0, false});
    reading.packets.audio.tb_num = 1;
    reading.packets.audio.tb_den = 48000;
    for (int64_t pts = sound_start; pts < sound_start + 144000; pts += 1024)
        reading.packets.audio.packets.push_back({pts, 1024, true, false});
    return reading;
}

TEST(CutProof, SoundStartingApartFromThePictureIsRefused) {
    const CutPromise promise{"source.mp4", 2, 3, 0.04, true};
    for (int64_t late : {48000, -24000}) {
        auto judged = judge_cut(reading_of(late), promise);
        ASSERT_FALSE(judged) << late;
        EXPECT_NE(judged.error().find("不同步"), std::string::npos) << judged.error();
    }
    // Within a picture it is in step: the proof goes on to the pictures,
    // which this reading lacks.
    auto in_step = judge_cut(reading_of(1024), promise);
    ASSERT_FALSE(in_step);
    EXPECT_EQ(in_step.error(), "无法比较截取结果的第一帧");
}

// AVI keeps decode times only: the tool lists no time for the pictures B
// pictures borrow from (-9223372036854775808). Each is shown when the next
// such picture is decoded, as the decoder shows them.
TEST(KeyFrames, PicturesWithoutATimeTakeTheTimesTheDecoderShowsThemAt) {
    std::string listing =
        "#tb 0: 1/25\n"
        "#media_type 0: video\n"
        "#codec_id 0: mpeg4\n";
    // Decoded I P B B P B B I B B P, the last I's B pictures shown before it.
    const bool timed[] = {false, false, true, true, false, true, true, false, true, true, false};
    for (int dts = 0; dts < 11; ++dts) {
        listing += "0, " + std::to_string(dts) + ", " +
                   (timed[dts] ? std::to_string(dts) : "-9223372036854775808") + ", 1, 100, 0x0" +
                   (dts == 0 || dts == 7 ? "" : ", F=0x0") + "\n";
    }
    PacketList list = parse_packet_list(listing);
    std::vector<int64_t> shown;
    for (const Packet& p : list.video.packets) shown.push_back(p.pts);
    EXPECT_EQ(shown, (std::vector<int64_t>{1, 4, 2, 3, 7, 5, 6, 10, 8, 9, 11}));
    EXPECT_NEAR(video_start_seconds(list.video), 0.04, 1e-9);
    EXPECT_NEAR(video_end_seconds(list.video), 0.48, 1e-9);
    // The split of such a file has as many pieces as its length holds.
    const double length = video_end_seconds(list.video) - video_start_seconds(list.video);
    EXPECT_EQ(split_ranges(length, 0.2, frame_seconds(list.video)).size(), 3u);
    // The second key picture's B pictures borrow from the group before: a
    // copy begins there leaving them out.
    auto starts = copy_starts(list.video);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].index, 7u);
    EXPECT_EQ(starts[1].leading, 2u);
    EXPECT_EQ(clean_cut_points(list.video), std::vector<size_t>{0});
}

TEST(CutPlan, AnOpenGroupsKeyBeginsACopyWithoutItsLeadingPictures) {
    // Groups of ten, each key after the first decoded before the last three
    // pictures of the group before it, which borrow from it and from those
    // before it.
    PacketStream video;
    video.tb_num = 1;
    video.tb_den = 25;
    for (int shown : {0, 3, 1, 2, 6, 4, 5, 10, 8, 9, 7, 13, 11, 12, 16, 14, 15, 20, 18, 19, 17})
        video.packets.push_back({shown, 1, shown % 10 == 0, false});
    PacketList list{video, {}};
    auto plan = plan_cut(list, 0.2, 0.72, CutMode::exact, true);
    ASSERT_TRUE(plan);
    EXPECT_FALSE(plan->whole_encode);
    ASSERT_EQ(plan->pieces.size(), 3u);
    EXPECT_TRUE(plan->pieces[0].encode);
    EXPECT_EQ(plan->pieces[0].end, 10) << "the leading pictures 7 to 9 are re-encoded";
    EXPECT_EQ(plan->pieces[0].frames, 5u);
    EXPECT_FALSE(plan->pieces[1].encode);
    EXPECT_EQ(plan->pieces[1].start, 10);
    EXPECT_EQ(plan->pieces[1].leading, 3u);
    EXPECT_EQ(plan->pieces[1].frames, 7u);
    // The copy ends where the next key's leading pictures begin.
    EXPECT_EQ(plan->pieces[1].end, 17);
    EXPECT_TRUE(plan->pieces[2].encode);
    EXPECT_EQ(plan->pieces[2].frames, 1u);
}

TEST(CutPlan, ASourceOfKeyPicturesOnlyIsCopiedWithoutAnEncoder) {
    PacketStream video;
    video.tb_num = 1;
    video.tb_den = 25;
    for (int k = 0; k < 20; ++k) video.packets.push_back({k, 1, true, false});
    auto plan = plan_cut(PacketList{video, {}}, 0.24, 0.6, CutMode::exact, false);
    ASSERT_TRUE(plan);
    EXPECT_FALSE(plan->whole_encode);
    ASSERT_EQ(plan->pieces.size(), 1u);
    EXPECT_FALSE(plan->pieces[0].encode);
    EXPECT_EQ(plan->pieces[0].frames, 9u);
}

// A varying rate's last picture may be shown longer than the others, which
// the result's container cannot say: the pictures are counted by where the
// last one begins, and the sound lasts the whole range.
TEST(CutProof, ALongLastPictureIsCountedByWhereItBegins) {
    CutReading reading = reading_of(0);
    // Sound for the range's 3.08 s: its last picture lasts 0.12 s.
    for (int64_t pts = 144000; pts < 147840; pts += 1024)
        reading.packets.audio.packets.push_back({pts, 1024, true, false});
    CutPromise promise{"source.mp4", 2, 3.08, 0.04, true};
    promise.last = 2.96;
    auto judged = judge_cut(reading, promise);
    ASSERT_FALSE(judged);
    EXPECT_EQ(judged.error(), "无法比较截取结果的第一帧") << "past the lengths, to the pictures";
    promise.last.reset();
    auto counted_by_end = judge_cut(reading, promise);
    ASSERT_FALSE(counted_by_end);
    EXPECT_NE(counted_by_end.error().find("长度不对"), std::string::npos) << counted_by_end.error();
}

// A turned picture re-encoded upright cannot join copied stretches, which
// keep the stored pictures: the whole range is encoded, from the asked
// picture (exact) or from the key frame before it (fast).
TEST(CutPlans, APictureTurnedUprightIsEncodedWhole) {
    PacketList list;
    list.video = closed_groups(6);
    for (CutMode mode : {CutMode::exact, CutMode::fast}) {
        auto plan = plan_cut(list, 0.6, 1.8, mode, true, true);
        ASSERT_TRUE(plan) << plan.error();
        EXPECT_TRUE(plan->upright);
        EXPECT_TRUE(plan->whole_encode);
        ASSERT_EQ(plan->pieces.size(), 1u);
        EXPECT_TRUE(plan->pieces[0].encode);
        EXPECT_DOUBLE_EQ(plan_start_seconds(list, *plan), mode == CutMode::exact ? 0.6 : 0.4);
        // Every picture from its start to its end (a fast plan's end is
        // where the copy's packets would have ended: 1.88 s).
        EXPECT_EQ(plan->pieces[0].frames, mode == CutMode::exact ? 30u : 37u);
    }
    auto kept = plan_cut(list, 0.6, 1.8, CutMode::exact, true);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->upright);
    EXPECT_FALSE(kept->whole_encode);
}

namespace {

// Mono 16-bit samples at the proof's rate: a tone of `pitch` Hz.
std::string tone(double pitch, double seconds) {
    std::string bytes;
    const auto count = static_cast<size_t>(seconds * kCompareRate);
    for (size_t k = 0; k < count; ++k) {
        const auto sample = static_cast<int16_t>(
            8000 * std::sin(2 * M_PI * pitch * static_cast<double>(k) / kCompareRate));
        bytes += static_cast<char>(static_cast<uint16_t>(sample) & 0xff);
        bytes += static_cast<char>(static_cast<uint16_t>(sample) >> 8);
    }
    return bytes;
}

}  // namespace

// At a joint the result's sound must be the source's sound there: a tone of
// another pitch (another moment of a clip whose pitch changes) is refused,
// the same tone passes.
TEST(CutProof, SoundFromAnotherMomentAtAJointIsRefused) {
    CutReading reading = reading_of(0);
    const size_t picture = 160 * 120;
    reading.pictures.assign(4 * picture, '\x80');  // the first picture and its three
    CutPromise promise{"source.mp4", 2, 3, 0.04, true};
    promise.joints.push_back({1.6, 1.56, 0, 0});
    CutReading::Joint joint;
    joint.pictures.assign(5 * picture, '\x80');
    joint.reference_sound = tone(440, 0.2 + 2 * kSoundSlack);
    joint.sound = tone(440, 0.2);
    reading.joints = {joint};
    EXPECT_TRUE(judge_cut(reading, promise));
    reading.joints[0].sound = tone(660, 0.2);
    auto judged = judge_cut(reading, promise);
    ASSERT_FALSE(judged);
    EXPECT_NE(judged.error().find("1.600 秒处的接缝前后声音"), std::string::npos) << judged.error();
}
