/*
 * Checks the parsers that turn ffmpeg's printed text into times, stream facts and progress blocks,
 * and the messages composed from them. Most tests are tables that pair a literal text with the
 * expected values and name the failing input. Descriptions go either to parse_media_info, which
 * gives one duration and frame size or an error, or to parse_media_facts, which lists streams,
 * chapters and tags. For a run with several inputs, input_sections cuts the text first, and its
 * pieces then go to parse_media_info. The long description constants further down are shared by
 * the last tests, so a change to one of them affects several expectations.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "media/probe/probe_parsers.h"
#include "media/probe/stream_facts.h"
#include "media/run/progress_text.h"

TEST(ParseTimeToSec, TakesTheFirstTwoDigitClockTime) {
    struct Case {
        const char* line;
        // Whole seconds with the fraction dropped, or -1 when the line holds no time.
        int64_t seconds;
    } cases[] = {
        {"  Duration: 00:01:23.45, start: 0.000000, bitrate: 162 kb/s", 83},
        {"out_time=00:00:50.000000", 50},
        {"12345", -1},
        {"1:02:03", -1},
        {"01:02:03", 3723},
        {"00:75:99", 75 * 60 + 99},
        {"a 00:00:01 then 00:00:09", 1},
        {"out_time=-577014:32:22.775808", 14 * 3600 + 32 * 60 + 22},
        {"", -1},
    };
    // The search takes the first two-digit pattern wherever it stands and checks no ranges, so
    // "00:75:99" gives 75 * 60 + 99 = 4599. In "-577014:32:22" it matches the last two hour
    // digits, 14:32:22, and ignores the sign, giving 52342. "1:02:03" has a single hour digit and
    // does not match.
    for (const auto& c : cases) EXPECT_EQ(parse_time_to_sec(c.line), c.seconds) << c.line;
}

TEST(ClockSeconds, ReadsAWholeClockTextToTheFraction) {
    struct Case {
        const char* text;
        // Empty when the text as a whole is not a clock time.
        std::optional<double> seconds;
    } cases[] = {
        {"00:00:50.000000", 50.0},
        {"00:01:23.45", 83.45},
        {"1:02:03", 3723.0},
        {"123:00:00.5", 123 * 3600 + 0.5},
        {"-00:00:00.079922", std::nullopt},
        {"-577014:32:22.775807", std::nullopt},
        {"N/A", std::nullopt},
        {"00:00:5", std::nullopt},
        {"00:00:05.", std::nullopt},
        {"00:00:05.5x", std::nullopt},
        {"", std::nullopt},
    };
    // Unlike parse_time_to_sec, this reader must match the text from start to end. Hours may have
    // one digit or three, so "123:00:00.5" gives 442800.5, but a minus sign, a single seconds
    // digit, a dot without digits after it or a trailing letter makes the result empty.
    for (const auto& c : cases) {
        auto seconds = clock_seconds(c.text);
        // Stops here if only one side has a value, so the check of one below is enough to read
        // both.
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value()) << c.text;
        if (seconds) EXPECT_DOUBLE_EQ(*seconds, *c.seconds) << c.text;
    }
    // duration_seconds finds the clock text inside its line and keeps the fraction, so 18.04 does
    // not become 18.
    EXPECT_DOUBLE_EQ(*duration_seconds("  Duration: 00:00:18.04, start: 0.000000"), 18.04);
    EXPECT_FALSE(duration_seconds("  Duration: N/A, start: 0.000000"));
}

// Blocks as the tool writes them: the first before any packet, with the
// negative time and no speed; then positions and speeds.
TEST(ProgressBlocks, GiveEachBlocksPositionAndTheToolsSpeedAtItsEnd) {
    // The pieces join into one text of four blocks, each closed by its "progress=" line. The
    // second has a negative time and the last has spaces before its speed.
    const char* stream =
        "frame=1\nfps=0.00\nout_time_us=0\nout_time_ms=0\nout_time=00:00:00.000000\n"
        "speed=N/A\nprogress=continue\n"
        "frame=48\nout_time_us=-79922\nout_time=-00:00:00.079922\nspeed=N/A\nprogress=continue\n"
        "frame=100\nout_time_us=3880078\nout_time=00:00:03.880078\nspeed=3.87x\nprogress=continue\n"
        "out_time=00:01:05.5\nspeed=   1x\nprogress=end\n";
    std::vector<ProgressBlock> blocks;
    ProgressBlock block;
    std::string_view rest = stream;
    while (!rest.empty()) {
        std::string_view line = rest.substr(0, rest.find('\n'));
        // The extra 1 skips the newline. The text must therefore end in a newline: without it the
        // last call would remove more than is left, which is undefined for a string_view.
        rest.remove_prefix(line.size() + 1);
        // Returns true on the line that closes a block, for "continue" as well as "end".
        if (take_block_line(block, line)) {
            blocks.push_back(block);
            // Starting from a fresh block keeps old values out of the next one. The second block
            // has no usable position, and without this reset it could still show the 0.0 of the
            // first.
            block = {};
        }
    }
    ASSERT_EQ(blocks.size(), 4u);
    // An empty optional does not equal 0.0, so this also proves that a position was read. Zero is
    // a real position, unlike the missing one in the next block.
    EXPECT_EQ(blocks[0].position, 0.0);
    EXPECT_FALSE(blocks[0].speed);
    EXPECT_FALSE(blocks[1].position) << "no position before the first packet";
    EXPECT_DOUBLE_EQ(*blocks[2].position, 3.880078);
    EXPECT_DOUBLE_EQ(*blocks[2].speed, 3.87);
    EXPECT_DOUBLE_EQ(*blocks[3].position, 65.5);
    // The padding before the number and the "x" after it are both dropped from "   1x".
    EXPECT_DOUBLE_EQ(*blocks[3].speed, 1.0);
}

namespace {

// Builds a description of one input around the two lines under test. The duration line ends in
// "\r\n" and the others in "\n", so a parser has to cope with both endings. The sound line after
// the picture must not disturb the frame size.
std::string description(const std::string& duration_line, const std::string& video_line) {
    return "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'x.mp4':\n"
           "  Metadata:\n    encoder         : Lavf59.27.100\n" +
           duration_line + "\r\n" + video_line + "\n" +
           "  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono, fltp\n";
}

// The tag 0x31637661 also has an x between digits, yet the size read from this line must be
// 160x120.
const std::string plain_video =
    "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p, 160x120 [SAR 1:1 "
    "DAR 4:3], 87 kb/s, 25 fps, 25 tbr, 12800 tbn (default)";

}  // namespace

TEST(ParseMediaInfo, ReadsDurationAndFrameSize) {
    struct Case {
        std::string duration_line;
        std::string video_line;
        // Whole seconds, or empty when the description has no duration line, which is still a
        // success.
        std::optional<uint32_t> duration;
        // Width and height are both 0 when no piece of the video line has the form of a size.
        int64_t width;
        int64_t height;
    } cases[] = {
        {"  Duration: 00:00:09.98, start: 0.000000, bitrate: 77 kb/s", plain_video, 9, 160, 120},
        // Colour details inside the pixel format hold commas of their own.
        {"  Duration: 00:00:10.00, start: 0.0",
         "  Stream #0:0: Video: h264 (High), yuv420p(tv, bt709, progressive), 1920x1080 [SAR 1:1 "
         "DAR 16:9], 25 fps",
         10, 1920, 1080},
        {"  Duration: 00:00:10.00, start: 0.0",
         "  Stream #0:0: Video: mjpeg (Baseline), yuvj420p(pc, bt470bg/unknown/unknown), 600x400 "
         "[SAR 1:1 DAR 3:2], 90k tbr (attached pic)",
         10, 600, 400},
        // A day or more is an ordinary recording length.
        {"  Duration: 25:00:01.50, start: 0.0", plain_video, 90001, 160, 120},
        {"  Duration: 100:00:00.00, start: 0.0", plain_video, 360000, 160, 120},
        {"  no duration here", plain_video, std::nullopt, 160, 120},
        {"  Duration: 00:00:05.00, start: 0.0", "  Stream #0:0: Video: h264, yuv420p", 5, 0, 0},
        {"  Duration: 00:00:05.00, start: 0.0", "  Stream #0:0: Video: h264, yuv420p, q=2-31", 5, 0,
         0},
        {"  Duration: 00:00:05.00, start: 0.0", "  Stream #0:0: Video: h264, yuv420p, 1x2x3", 5, 0,
         0},
    };
    for (const auto& c : cases) {
        // A duration line that is absent passes here, while one that is present but unreadable
        // fails in the next test. Keep the two apart when changing the parser.
        auto info = parse_media_info(description(c.duration_line, c.video_line), "/a/x.mp4");
        ASSERT_TRUE(info.ok()) << c.duration_line << " | " << info.error();
        // The fraction is cut off, not rounded: 00:00:09.98 gives 9. Hours have no upper limit of
        // 24: 25:00:01.50 gives 25 * 3600 + 1 = 90001.
        EXPECT_EQ(info->duration, c.duration) << c.duration_line;
        // Commas inside parentheses must not split the line, or the pieces of "yuv420p(tv, bt709,
        // progressive)" would shift what follows. "q=2-31" and "1x2x3" are not taken for sizes and
        // leave 0 by 0 without an error.
        EXPECT_EQ(info->width, c.width) << c.video_line;
        EXPECT_EQ(info->height, c.height) << c.video_line;
        // The container list in the text starts with "mov", so this value does not come from its
        // first name.
        EXPECT_EQ(info->format, "mp4");
    }
}

TEST(ParseMediaInfo, FailsOnUnreadableDurationOrSize) {
    struct Case {
        std::string duration_line;
        std::string video_line;
        // The exact error text, which also tells which of the three values failed.
        const char* error;
    } cases[] = {
        {"  Duration: N/A, start: 0.0", plain_video, "Failed to parse duration"},
        {"  Duration: 00:60:00.00, start: 0.0", plain_video, "Failed to parse duration"},
        {"  Duration: 00:00:61.00, start: 0.0", plain_video, "Failed to parse duration"},
        {"  Duration: 00:00, start: 0.0", plain_video, "Failed to parse duration"},
        {"  Duration: 00:00:05.00", "  Stream #0:0: Video: h264, yuv420p, wx120",
         "Failed to parse width"},
        {"  Duration: 00:00:05.00", "  Stream #0:0: Video: h264, yuv420p, 160xh",
         "Failed to parse height"},
        {"  Duration: 00:00:05.00", "  Stream #0:0: Video: h264, yuv420p, 320x-40",
         "Failed to parse height"},
        {"  Duration: 00:00:05.00", "  Stream #0:0: Video: h264, yuv420p, -320x40",
         "Failed to parse width"},
        {"  Duration: 00:00:05.00", "  Stream #0:0: Video: h264, yuv420p, 99999999999x40",
         "Failed to parse width"},
    };
    // Minutes of 60 and seconds of 61 are refused, though hours may pass 24. A piece with one x
    // between two parts counts as a size, so a part that is not a positive number is an error:
    // "wx120" fails on the width and "320x-40" on the height. The eleven-digit width does not fit
    // in 32 bits and fails instead of wrapping.
    for (const auto& c : cases) {
        auto info = parse_media_info(description(c.duration_line, c.video_line), "x.mp4");
        ASSERT_FALSE(info.ok()) << c.duration_line << " | " << c.video_line;
        EXPECT_EQ(info.error(), c.error);
    }
}

TEST(ParseMediaInfo, ReadsOnlyTheInputPartOfARunThatWritesAnOutput) {
    // An audio-only input with a still output: the output's stream line must not count.
    std::string text =
        "Input #0, mp3, from 'song.mp3':\n  Duration: 00:00:04.00, start: 0.0\n"
        "  Stream #0:0: Audio: mp3, 44100 Hz, mono\n"
        "Stream mapping:\n  Stream #0:0 -> #0:0\n"
        "Output #0, image2, to 'x.jpg':\n"
        "  Stream #0:0: Video: mjpeg, yuvj420p(pc, progressive), 320x240, q=2-31\n";
    auto info = parse_media_info(text, "song.mp3");
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->duration, 4u);
    // An input without a picture is a success with a zero size. The 320x240 in the text belongs to
    // the output.
    EXPECT_EQ(info->width, 0);
    EXPECT_EQ(info->height, 0);
}

TEST(PathFormat, IsTheTextAfterTheLastDotAnywhere) {
    // Looks for the last dot in the whole path, folders included, so a dot in a folder's name
    // gives "v2/clip". This differs from extension_of, which finds no extension for a file in such
    // a folder.
    EXPECT_EQ(path_format("/a/b.v2/clip"), "v2/clip");
    EXPECT_EQ(path_format("/a/clip.MP4"), "MP4");
    // Without a dot the whole path comes back, not an empty text.
    EXPECT_EQ(path_format("/a/clip"), "/a/clip");
}

TEST(SplitTopLevel, KeepsBracketedCommasTogether) {
    // Splits at commas that stand outside parentheses and square brackets. The pieces are not
    // trimmed, so the second and third keep their leading space and callers have to allow for it.
    auto pieces = split_top_level("a (x, y), b[1, 2], c");
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], "a (x, y)");
    EXPECT_EQ(pieces[1], " b[1, 2]");
    EXPECT_EQ(pieces[2], " c");
}

TEST(QuotedForm, EscapesLikeADebugString) {
    struct Case {
        // A std::string because one case holds a zero byte. Its explicit length of 8 keeps that
        // byte, where a plain C string would end before it.
        std::string text;
        std::string quoted;
    } cases[] = {
        {"plain 中文", "\"plain 中文\""},
        {"a\\b", "\"a\\\\b\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {std::string("t\tr\rn\nz\0", 8), "\"t\\tr\\rn\\nz\\0\""},
        {"bell\x07", "\"bell\\u{7}\""},
        {"it's", "\"it's\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quoted_form(c.text), c.quoted) << c.text;
    EXPECT_EQ(quoted_list({"-i", "a b"}), "[\"-i\", \"a b\"]");
}

TEST(ProgressMessages, AreComposedFromQuotedFormsWithoutDoubleQuotes) {
    EXPECT_EQ(progress_message("ABC", 50, 100), "ABC:::50,100");
    // The braces hold the position, the full length, the running time and the speed. Times are
    // printed with three decimals, so 41.0126 becomes 41.013.
    EXPECT_EQ(progress_message("ABC", 50, 100, {50.25, 99.5, 41.0126, 1.23}),
              "ABC:::50,100,at=50.250,of=99.500,run=41.013,speed=1.23");
    // A speed that is not known leaves its field out entirely, with no placeholder for a reader to
    // parse.
    EXPECT_EQ(progress_message("ABC", 3, 18, {3.0004, 18.04, 0.5, std::nullopt}),
              "ABC:::3,18,at=3.000,of=18.040,run=0.500");
    // With no total to measure against, the message stands at 1 of 100.
    EXPECT_EQ(unknown_total_message("ABC"), "ABC:::1,100");
    EXPECT_EQ(success_message("ABC", "/Users/x/a b.mp4"), "ABC:::successful,/Users/x/a b.mp4");
    // Quoting doubles the backslashes, and they stay doubled in the message.
    EXPECT_EQ(success_message("ABC", "C:\\v\\a.mp4"), "ABC:::successful,C:\\\\v\\\\a.mp4");
    // Quoting turns A"B into A\"B, and then the double quotes are removed, which leaves A\B. The
    // path goes through the same two steps, so its quotes turn into single backslashes.
    EXPECT_EQ(success_message("A\"B", "/x/\"q\".mp4"), "A\\B:::successful,/x/\\q\\.mp4");
}

TEST(InputSections, CutsARunWithSeveralInputsIntoOneDescriptionEach) {
    // The text has three traps: a warning before the first input, a file name that itself contains
    // "Input #7, ", and an output with its own video line. None of them may start a section or end
    // up in one.
    std::string text =
        "[mov,mp4 @ 0x1] a warning while opening\n"
        "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'a.mp4':\n  Duration: 00:00:03.00, start: 0\n"
        "  Stream #0:0[0x1](und): Video: h264, yuv420p(progressive), 64x48, 25 fps\n"
        "Input #1, matroska,webm, from 'Input #7, b.mkv':\n  Duration: 00:00:05.00, start: 0\n"
        "  Stream #1:0: Video: ffv1, bgr0(pc, gbr/unknown/unknown, progressive), 32x24\n"
        "  Stream #1:1: Video: png, rgb24(pc), 10x10 (attached pic)\n"
        "Stream mapping:\n  Stream #0:0 -> #0:0\nOutput #0, image2, to '0.jpg':\n"
        "  Stream #0:0: Video: mjpeg, yuvj420p(pc, progressive), 64x48\n";
    // Asks for one section more than the run describes. The result has the requested size, so a
    // section's index stays equal to its input's number even when a description is missing.
    auto sections = input_sections(text, 3);
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_THAT(std::string(sections[0]), ::testing::StartsWith("Input #0, mov"));
    // A section runs up to the start of the next input line and keeps its own last newline.
    EXPECT_THAT(std::string(sections[0]), ::testing::EndsWith("25 fps\n"));
    EXPECT_THAT(std::string(sections[1]), ::testing::StartsWith("Input #1, matroska"));
    // The last input has no following input line, so it ends where the stream mapping starts.
    EXPECT_THAT(std::string(sections[1]), ::testing::EndsWith("(attached pic)\n"));
    EXPECT_TRUE(sections[2].empty()) << "the run never described a third input";

    EXPECT_EQ(count_video_streams(sections[0]), 1u);
    // Covers count here: the ffv1 picture and the attached png make 2. The video_streams field of
    // parse_media_facts leaves covers out.
    EXPECT_EQ(count_video_streams(sections[1]), 2u);
    auto first = parse_media_info(sections[0], "a.mp4");
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->duration, 3u);
    EXPECT_EQ(first->width, 64);
    auto second = parse_media_info(sections[1], "b.mkv");
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second->duration, 5u);
    // The size comes from the first video line, 32x24, and not from the 10x10 cover after it.
    EXPECT_EQ(second->width, 32);
}

TEST(ParseMediaFacts, ReadsTheFirstPictureAndSoundOfOneInput) {
    const char* description =
        "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'a.mp4':\n"
        "  Metadata:\n"
        "    major_brand     : isom\n"
        "  Duration: 00:01:02.50, start: 0.000000, bitrate: 119 kb/s\n"
        "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), "
        "yuv420p(tv, bt709, progressive), 1280x720 [SAR 1:1 DAR 16:9], 36 kb/s, 29.97 fps, "
        "29.97 tbr, 12800 tbn (default)\n"
        "  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, stereo, "
        "fltp, 69 kb/s (default)\n"
        "  Stream #0:2[0x3](eng): Audio: ac3 (ac-3 / 0x332D6361), 48000 Hz, 5.1(side), fltp\n"
        "  Stream #0:3: Video: mjpeg (Baseline), yuvj420p(pc), 300x300, 90k tbr (attached pic)\n";
    // This input has two sounds and a cover besides its picture. The video and audio fields must
    // describe the first of their kind, while the counts cover the rest.
    auto facts = parse_media_facts(description);
    ASSERT_TRUE(facts);
    // The container is the whole list of names before ", from", not one name picked out of it.
    EXPECT_EQ(facts->container, "mov,mp4,m4a,3gp,3g2,mj2");
    ASSERT_TRUE(facts->duration);
    EXPECT_DOUBLE_EQ(*facts->duration, 62.5);
    EXPECT_EQ(facts->bitrate, 119);
    ASSERT_TRUE(facts->video);
    EXPECT_EQ(facts->video->codec, "h264");
    // The profile is the text in the first parentheses after the codec; the second pair holds the
    // tag.
    EXPECT_EQ(facts->video->profile, "High");
    // The colour details in parentheses are cut from the pixel format.
    EXPECT_EQ(facts->video->pixel_format, "yuv420p");
    EXPECT_EQ(facts->video->width, 1280);
    EXPECT_EQ(facts->video->height, 720);
    EXPECT_DOUBLE_EQ(facts->video->frame_rate, 29.97);
    EXPECT_EQ(facts->video->sample_aspect, "") << "square pixels";
    // This is the stream's own rate of 36 kb/s, not the 119 kb/s of the whole input from the
    // duration line.
    EXPECT_EQ(facts->video->bitrate, 36);
    EXPECT_EQ(facts->bitrate, 119);
    ASSERT_TRUE(facts->audio);
    // The order in the text decides: aac comes first and is taken, although the ac3 stream after
    // it has more channels.
    EXPECT_EQ(facts->audio->codec, "aac");
    EXPECT_EQ(facts->audio->bitrate, 69);
    EXPECT_EQ(facts->audio->profile, "LC");
    EXPECT_EQ(facts->audio->sample_rate, 44100);
    EXPECT_EQ(facts->audio->layout, "stereo");
    EXPECT_EQ(facts->audio->channels, 2);
    EXPECT_EQ(facts->video_streams, 1);  // the cover picture is no moving picture
    EXPECT_EQ(facts->audio_streams, 2);
}

TEST(ParseMediaFacts, ReadsTheShapesOtherContainersPrint) {
    struct Case {
        const char* stream_line;
        const char* codec;
        const char* profile;
        const char* pixel_format;
        // A width of 0 marks a sound case, and the loop below picks its checks by it. Values that
        // do not apply to a case are 0 or empty.
        int64_t width;
        double frame_rate;
        int64_t sample_rate;
        int channels;
    } cases[] = {
        // The tag's parentheses hold " / ": it is no profile.
        {"Stream #0:0: Video: mpeg4 (Simple Profile) (FMP4 / 0x34504D46), yuv420p, 320x180 "
         "[SAR 1:1 DAR 16:9], 340 kb/s, 29.97 fps, 29.97 tbr, 29.97 tbn",
         "mpeg4", "Simple Profile", "yuv420p", 320, 29.97, 0, 0},
        {"Stream #0:0: Video: wmv2 (WMV2 / 0x32564D57), yuv420p, 320x180, 25 tbr, 1k tbn", "wmv2",
         "", "yuv420p", 320, 25, 0, 0},
        // The size after a pixel format with commas inside its parentheses.
        {"Stream #0:0: Video: vp9 (Profile 1), gbrp(pc, gbr/unknown/unknown, progressive), "
         "320x180, SAR 1:1 DAR 16:9, 25 fps, 25 tbr, 1k tbn",
         "vp9", "Profile 1", "gbrp", 320, 25, 0, 0},
        {"Stream #0:1: Audio: opus, 48000 Hz, mono, fltp", "opus", "", "", 0, 0, 48000, 1},
        {"Stream #0:0: Audio: pcm_s16le ([1][0][0][0] / 0x0001), 22050 Hz, 3 channels, s16, "
         "1058 kb/s",
         "pcm_s16le", "", "", 0, 0, 22050, 3},
        {"Stream #0:1: Audio: wmav2 (a[1][0][0] / 0x0161), 44100 Hz, 5.1, fltp, 128 kb/s", "wmav2",
         "", "", 0, 0, 44100, 6},
    };
    for (const auto& c : cases) {
        std::string description =
            std::string("Input #0, x, from 'f':\n  Duration: N/A\n  ") + c.stream_line + "\n";
        // An unreadable duration is no failure here: the facts come back without one.
        // parse_media_info reports an error for the same "N/A".
        auto facts = parse_media_facts(description);
        ASSERT_TRUE(facts) << c.stream_line;
        EXPECT_FALSE(facts->duration) << "N/A is no duration";
        EXPECT_EQ(facts->bitrate, 0) << "nor a bitrate";
        if (c.width > 0) {
            ASSERT_TRUE(facts->video) << c.stream_line;
            EXPECT_EQ(facts->video->codec, c.codec) << c.stream_line;
            EXPECT_EQ(facts->video->profile, c.profile) << c.stream_line;
            EXPECT_EQ(facts->video->pixel_format, c.pixel_format) << c.stream_line;
            EXPECT_EQ(facts->video->width, c.width) << c.stream_line;
            // The wmv2 line prints no fps, so its rate of 25 comes from the tbr value instead.
            EXPECT_DOUBLE_EQ(facts->video->frame_rate, c.frame_rate) << c.stream_line;
            EXPECT_FALSE(facts->audio);
        } else {
            ASSERT_TRUE(facts->audio) << c.stream_line;
            EXPECT_EQ(facts->audio->codec, c.codec) << c.stream_line;
            EXPECT_EQ(facts->audio->sample_rate, c.sample_rate) << c.stream_line;
            // The count comes from the layout: "mono" gives 1, "3 channels" gives 3, and "5.1"
            // gives 5 + 1 = 6.
            EXPECT_EQ(facts->audio->channels, c.channels) << c.stream_line;
            EXPECT_FALSE(facts->video);
        }
    }
}

TEST(ParseMediaFacts, ReadsTheSampleAspectAPictureIsShownWith) {
    struct Case {
        const char* stream_line;
        // Empty when the pixels are square, when the ratio is the undefined 0:1, and when no ratio
        // is printed.
        const char* sample_aspect;
    } cases[] = {
        {"Video: dvvideo, yuv420p, 720x576 [SAR 64:45 DAR 16:9], 28800 kb/s, 25 fps", "64:45"},
        {"Video: h264 (Main), yuv420p(tv, bt709, top first), 1440x1080 [SAR 4:3 DAR 16:9], 25 fps",
         "4:3"},
        // The container's ratio, printed after the codec's, is the one shown.
        {"Video: h264, yuv420p, 720x576 [SAR 16:15 DAR 4:3], SAR 64:45 DAR 16:9, 25 fps", "64:45"},
        {"Video: h264, yuv420p, 720x576 [SAR 64:45 DAR 16:9], SAR 1:1 DAR 5:4, 25 fps", ""},
        {"Video: mpeg2video, yuv420p, 720x576 [SAR 0:1 DAR 0:1], 25 fps", ""},
        {"Video: h264, yuv420p, 640x360, 25 fps", ""},
    };
    for (const auto& c : cases) {
        std::string description =
            std::string("Input #0, x, from 'f':\n  Duration: N/A\n  Stream #0:0: ") +
            c.stream_line + "\n";
        auto facts = parse_media_facts(description);
        ASSERT_TRUE(facts && facts->video) << c.stream_line;
        // When a line has two ratios, the later one wins even if it is square: 64:45 followed by
        // 1:1 gives an empty text, not 64:45.
        EXPECT_EQ(facts->video->sample_aspect, c.sample_aspect) << c.stream_line;
    }
}

TEST(ParseMediaFacts, StopsAtTheNextInputAndNeedsAnInputLine) {
    auto facts = parse_media_facts(
        "Input #0, wav, from 'a.wav':\n  Stream #0:0: Audio: pcm_s16le, 8000 Hz, mono, s16\n"
        "Input #1, avi, from 'b.avi':\n  Stream #1:0: Video: mpeg4, yuv420p, 64x48, 25 fps\n");
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->container, "wav");
    // The only picture in the text belongs to input 1, so finding one here would mean that reading
    // ran on past input 0.
    EXPECT_FALSE(facts->video);
    EXPECT_EQ(facts->audio_streams, 1);
    // Text without an input line gives no facts at all, which a caller can tell apart from an
    // input that has no streams.
    EXPECT_FALSE(parse_media_facts("a.mp4: No such file or directory\n"));
}

TEST(ParseMediaFacts, ASoundStreamWithoutRateOrChannelsIsEmpty) {
    auto facts = parse_media_facts(
        "Input #0, mpegts, from 'a.ts':\n"
        "  Stream #0:0[0x100]: Video: h264 (High) ([27][0][0][0] / 0x001B), yuv420p, 160x120\n"
        "  Stream #0:1[0x101]: Audio: aac ([15][0][0][0] / 0x000F), 0 channels, fltp\n"
        "  Stream #0:2[0x102]: Audio: mp2 ([3][0][0][0] / 0x0003), 48000 Hz, stereo, fltp\n");
    ASSERT_TRUE(facts);
    // The empty sound stays in the list, so positions still match the stream numbers the tool
    // printed.
    ASSERT_EQ(facts->streams.size(), 3u);
    // This line has no Hz value and says "0 channels".
    EXPECT_TRUE(facts->streams[1].empty);
    EXPECT_FALSE(facts->streams[2].empty);
    // The first sound is the one that sounds; the empty one is not counted.
    ASSERT_TRUE(facts->audio);
    EXPECT_EQ(facts->audio->codec, "mp2");
    EXPECT_EQ(facts->audio_streams, 1);
    // The default of false makes this check fail if the key is missing.
    EXPECT_EQ(to_json(facts->streams[1]).value("empty", false), true);
    // The key is written just for empty streams, so its absence means that the stream is usable
    // sound or picture data.
    EXPECT_FALSE(to_json(facts->streams[2]).contains("empty"));
}

// Descriptions the tool printed of small files made like users' own: a film
// in MKV, a phone clip stored landscape and shown portrait, a song with its
// cover, an MPEG-TS with a program and an ASF with chapters.
const char* const kFilmMkv = R"(Input #0, matroska,webm, from 'film.mkv':
  Metadata:
    title           : Film Title
    ENCODER         : Lavf59.27.100
  Duration: 00:00:03.02, start: 0.000000, bitrate: 168 kb/s
  Chapters:
    Chapter #0:0: start 0.000000, end 1.000000
      Metadata:
        title           : 开头
    Chapter #0:1: start 1.000000, end 2.000000
      Metadata:
        title           : 中间
    Chapter #0:2: start 2.000000, end 3.000000
      Metadata:
        title           : 结尾
  Stream #0:0: Video: h264 (High 4:4:4 Predictive), yuv444p(tv, progressive), 64x48 [SAR 1:1 DAR 4:3], 25 fps, 25 tbr, 1k tbn
    Metadata:
      ENCODER         : Lavc59.37.100 libx264
      DURATION        : 00:00:03.023000000
  Stream #0:1(chi): Audio: aac (LC), 44100 Hz, mono, fltp (default)
    Metadata:
      title           : 国语
      ENCODER         : Lavc59.37.100 aac
      DURATION        : 00:00:03.023000000
  Stream #0:2(eng): Audio: aac (LC), 44100 Hz, stereo, fltp
    Metadata:
      title           : English
      ENCODER         : Lavc59.37.100 aac
      DURATION        : 00:00:03.023000000
  Stream #0:3(chi): Subtitle: subrip
    Metadata:
      ENCODER         : Lavc59.37.100 srt
      DURATION        : 00:00:02.023000000
  Stream #0:4(eng): Subtitle: ass (forced)
    Metadata:
      ENCODER         : Lavc59.37.100 ass
      DURATION        : 00:00:02.523000000
  Stream #0:5: Attachment: ttf
    Metadata:
      filename        : font.ttf
      mimetype        : application/x-truetype-font
)";

// Carries the tags in parentheses after the codecs, the "(und)" language, the default flags at the
// line ends and a rotation under "Side data". The streams repeat creation_time, which must not be
// added again to the container's tags.
const char* const kPhoneMp4 = R"(Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'phone.mp4':
  Metadata:
    major_brand     : isom
    minor_version   : 512
    compatible_brands: isomiso2avc1mp41
    creation_time   : 2024-05-01T10:00:00.000000Z
    encoder         : Lavf59.27.100
  Duration: 00:00:02.00, start: 0.000000, bitrate: 99 kb/s
  Stream #0:0[0x1](und): Video: h264 (High 4:4:4 Predictive) (avc1 / 0x31637661), yuv444p(progressive), 64x48 [SAR 1:1 DAR 4:3], 14 kb/s, 25 fps, 25 tbr, 12800 tbn (default)
    Metadata:
      creation_time   : 2024-05-01T10:00:00.000000Z
      handler_name    : VideoHandler
      vendor_id       : [0][0][0][0]
      encoder         : Lavc59.37.100 libx264
    Side data:
      displaymatrix: rotation of -90.00 degrees
  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono, fltp, 69 kb/s (default)
    Metadata:
      creation_time   : 2024-05-01T10:00:00.000000Z
      handler_name    : SoundHandler
      vendor_id       : [0][0][0][0]
  Stream #0:2[0x3](eng): Subtitle: mov_text (tx3g / 0x67337874), 0 kb/s (default)
    Metadata:
      creation_time   : 2024-05-01T10:00:00.000000Z
      handler_name    : SubtitleHandler
)";

// Here the sound comes before the picture, and "(attached pic)" marks the picture as a cover. Both
// the container and the cover have a title, and the two must not be mixed up.
const char* const kSongMp3 = R"(Input #0, mp3, from 'song.mp3':
  Metadata:
    title           : Song
    encoder         : Lavf59.27.100
  Duration: 00:00:03.03, start: 0.025056, bitrate: 65 kb/s
  Stream #0:0: Audio: mp3, 44100 Hz, mono, fltp, 64 kb/s
  Stream #0:1: Video: png, rgb24(pc), 32x32 [SAR 1:1 DAR 1:1], 90k tbr, 90k tbn (attached pic)
    Metadata:
      title           : Album cover
      comment         : Cover (front)
)";

// The stream ids stand in brackets before the language, and the tags are printed as bracketed
// bytes. The metadata belongs to the program, one level deeper than a container's own would be.
const char* const kProgramTs = R"(Input #0, mpegts, from 'f.ts':
  Duration: 00:00:03.02, start: 1.457000, bitrate: 224 kb/s
  Program 1 
    Metadata:
      service_name    : Film Title
      service_provider: FFmpeg
  Stream #0:0[0x100]: Video: mpeg2video (Main) ([2][0][0][0] / 0x0002), yuv420p(tv, bt709, top first), 64x48 [SAR 1:1 DAR 4:3], 25 fps, 25 tbr, 90k tbn
  Stream #0:1[0x101](chi): Audio: ac3, 48000 Hz, 5.1(side), fltp, 448 kb/s
  Stream #0:2[0x102]: Data: bin_data ([6][0][0][0] / 0x0006)
)";

// The "Guessed Channel Layout" line stands unindented between two streams. Reading must carry on
// past it, or the third stream would be lost. The picture's ratio is printed without brackets.
const char* const kChaptersWmv = R"(Input #0, asf, from 'f.wmv':
  Metadata:
    title           : Film Title
    encoder         : Lavf59.27.100
  Duration: 00:00:03.13, start: 0.000000, bitrate: 380 kb/s
  Chapters:
    Chapter #0:0: start 0.000000, end 1.000000
      Metadata:
        title           : 开头
    Chapter #0:1: start 1.000000, end 3.132000
      Metadata:
        title           : 结尾
  Stream #0:0: Video: wmv2 (WMV2 / 0x32564D57), yuv420p, 64x48, SAR 1:1 DAR 4:3, 25 fps, 25 tbr, 1k tbn
  Stream #0:1(chi): Audio: wmav2 (a[1][0][0] / 0x0161), 44100 Hz, mono, fltp, 128 kb/s
Guessed Channel Layout for Input Stream #0.1 : mono
  Stream #0:2(eng): Audio: wmav2 (a[1][0][0] / 0x0161), 44100 Hz, mono, fltp, 128 kb/s
)";

TEST(ParseMediaFacts, ReadsEveryStreamWithItsLanguageTitleAndFlags) {
    // One expected stream, with the fields in the order the tables below fill them. Empty texts
    // and false flags stand for things the description does not state.
    struct Expected {
        int index;
        const char* kind;
        const char* codec;
        // The tag is the part before " / " in its parentheses, as printed: "avc1" or
        // "[2][0][0][0]". Parentheses without that slash hold a profile, so "aac (LC)" has no tag.
        const char* tag;
        const char* language;
        const char* title;
        bool is_default;
        bool forced;
    };
    struct Case {
        const char* name;
        const char* description;
        std::vector<Expected> streams;
    } cases[] = {
        {"film.mkv",
         kFilmMkv,
         {{0, "video", "h264", "", "", "", false, false},
          {1, "audio", "aac", "", "chi", "国语", true, false},
          {2, "audio", "aac", "", "eng", "English", false, false},
          {3, "subtitle", "subrip", "", "chi", "", false, false},
          {4, "subtitle", "ass", "", "eng", "", false, true},
          {5, "attachment", "ttf", "", "", "", false, false}}},
        {"phone.mp4",
         kPhoneMp4,
         {{0, "video", "h264", "avc1", "", "", true, false},
          {1, "audio", "aac", "mp4a", "", "", true, false},
          {2, "subtitle", "mov_text", "tx3g", "eng", "", true, false}}},
        {"song.mp3",
         kSongMp3,
         {{0, "audio", "mp3", "", "", "", false, false},
          {1, "cover", "png", "", "", "Album cover", false, false}}},
        {"f.ts",
         kProgramTs,
         {{0, "video", "mpeg2video", "[2][0][0][0]", "", "", false, false},
          {1, "audio", "ac3", "", "chi", "", false, false},
          {2, "data", "bin_data", "[6][0][0][0]", "", "", false, false}}},
        {"f.wmv",
         kChaptersWmv,
         {{0, "video", "wmv2", "WMV2", "", "", false, false},
          {1, "audio", "wmav2", "a[1][0][0]", "chi", "", false, false},
          {2, "audio", "wmav2", "a[1][0][0]", "eng", "", false, false}}},
    };
    for (const auto& c : cases) {
        auto facts = parse_media_facts(c.description);
        ASSERT_TRUE(facts) << c.name;
        // Must stop the test on a mismatch, because the loop below indexes both lists with the
        // same k.
        ASSERT_EQ(facts->streams.size(), c.streams.size()) << c.name;
        for (size_t k = 0; k < c.streams.size(); ++k) {
            const StreamFacts& got = facts->streams[k];
            const Expected& want = c.streams[k];
            std::string where = std::string(c.name) + " stream " + std::to_string(k);
            EXPECT_EQ(got.index, want.index) << where;
            // A cover gets a kind of its own instead of "video", which is how song.mp3 ends up
            // with no moving picture.
            EXPECT_EQ(kind_name(got.kind), want.kind) << where;
            EXPECT_EQ(got.codec, want.codec) << where;
            EXPECT_EQ(got.codec_tag, want.tag) << where;
            // The undetermined language "und" is read as empty, the same as a stream that names no
            // language.
            EXPECT_EQ(got.language, want.language) << where;
            // The title comes from the metadata under the stream itself. The film's picture has
            // none, and the container's "Film Title" must not leak into it.
            EXPECT_EQ(got.title, want.title) << where;
            EXPECT_EQ(got.is_default, want.is_default) << where;
            EXPECT_EQ(got.forced, want.forced) << where;
        }
    }
}

TEST(ParseMediaFacts, ReadsPicturesAndSoundsInFull) {
    struct Picture {
        const char* description;
        // Position in the list of streams, which is 1 for the song because its cover follows the
        // sound.
        size_t stream;
        int64_t width, height;
        const char* sample_aspect;
        double frame_rate;
        const char* field_order;
        const char* pixel_format;
        double rotation;
    } pictures[] = {
        {kFilmMkv, 0, 64, 48, "1:1", 25, "progressive", "yuv444p", 0},
        {kPhoneMp4, 0, 64, 48, "1:1", 25, "progressive", "yuv444p", -90},
        {kSongMp3, 1, 32, 32, "1:1", 90000, "", "rgb24", 0},
        {kProgramTs, 0, 64, 48, "1:1", 25, "top first", "yuv420p", 0},
        {kChaptersWmv, 0, 64, 48, "1:1", 25, "", "yuv420p", 0},
    };
    for (const auto& p : pictures) {
        auto facts = parse_media_facts(p.description);
        ASSERT_TRUE(facts);
        // Guards the index in the next line, since reading past the end of the vector would be
        // undefined.
        ASSERT_GT(facts->streams.size(), p.stream);
        const StreamFacts& s = facts->streams[p.stream];
        // The first 40 characters hold the container's name, which is enough to tell the cases
        // apart in a failure message.
        std::string where = std::string(p.description).substr(0, 40);
        EXPECT_EQ(s.width, p.width) << where;
        EXPECT_EQ(s.height, p.height) << where;
        // The stream list keeps "1:1" as printed, while the video field leaves square pixels
        // empty.
        EXPECT_EQ(s.sample_aspect, p.sample_aspect) << where;
        // The "k" multiplies by a thousand, so the cover's "90k tbr" becomes 90000.
        EXPECT_DOUBLE_EQ(s.frame_rate, p.frame_rate) << where;
        // Taken from the details after the pixel format, so "yuv420p(tv, bt709, top first)" gives
        // "top first". It stays empty when those details name no order, as in "rgb24(pc)".
        EXPECT_EQ(s.field_order, p.field_order) << where;
        EXPECT_EQ(s.pixel_format, p.pixel_format) << where;
        // Degrees with the sign the tool prints, read from the side data lines below the stream; 0
        // when there are none. Width and height stay as stored, so the phone clip is still 64x48.
        EXPECT_DOUBLE_EQ(s.rotation, p.rotation) << where;
    }
    struct Sound {
        const char* description;
        size_t stream;
        int64_t sample_rate;
        int channels;
        const char* layout;
    } sounds[] = {
        {kFilmMkv, 1, 44100, 1, "mono"},
        {kFilmMkv, 2, 44100, 2, "stereo"},
        {kProgramTs, 1, 48000, 6, "5.1(side)"},
        {kChaptersWmv, 2, 44100, 1, "mono"},
    };
    for (const auto& a : sounds) {
        auto facts = parse_media_facts(a.description);
        ASSERT_TRUE(facts);
        ASSERT_GT(facts->streams.size(), a.stream);
        const StreamFacts& s = facts->streams[a.stream];
        EXPECT_EQ(s.sample_rate, a.sample_rate);
        // The channel count is worked out from the layout, so "5.1(side)" gives 6, while the
        // layout itself keeps its "(side)".
        EXPECT_EQ(s.channels, a.channels);
        EXPECT_EQ(s.layout, a.layout);
    }
    // The attachment's name and type; the first picture and sound as before.
    auto film = parse_media_facts(kFilmMkv);
    EXPECT_EQ(film->streams[5].filename, "font.ttf");
    EXPECT_EQ(film->streams[5].mimetype, "application/x-truetype-font");
    ASSERT_TRUE(film->audio);
    // The film's first sound is the mono one; the stereo sound after it just adds to the count.
    EXPECT_EQ(film->audio->layout, "mono");
    EXPECT_EQ(film->audio_streams, 2);
    auto song = parse_media_facts(kSongMp3);
    EXPECT_FALSE(song->video) << "a cover is no moving picture";
    EXPECT_EQ(song->video_streams, 0);
    auto phone = parse_media_facts(kPhoneMp4);
    EXPECT_EQ(phone->video->time_base, 12800) << "the flags after the last piece are no part of it";
}

TEST(ParseMediaFacts, ReadsChaptersAndTheContainersOwnTags) {
    using Tags = std::vector<std::pair<std::string, std::string>>;
    // Expected chapters and container tags of one description. The tags are a list of pairs, so
    // their order is part of the check.
    struct Case {
        const char* description;
        std::vector<ChapterFacts> chapters;
        Tags tags;
    } cases[] = {
        {kFilmMkv,
         {{0, 1, "开头"}, {1, 2, "中间"}, {2, 3, "结尾"}},
         {{"title", "Film Title"}, {"encoder", "Lavf59.27.100"}}},
        {kPhoneMp4,
         {},
         {{"major_brand", "isom"},
          {"minor_version", "512"},
          {"compatible_brands", "isomiso2avc1mp41"},
          {"creation_time", "2024-05-01T10:00:00.000000Z"},
          {"encoder", "Lavf59.27.100"}}},
        // A program's tags are not the container's.
        {kProgramTs, {}, {}},
        {kChaptersWmv,
         {{0, 1, "开头"}, {1, 3.132, "结尾"}},
         {{"title", "Film Title"}, {"encoder", "Lavf59.27.100"}}},
        // A value of several lines goes on under an empty key.
        {"Input #0, mp3, from 'a.mp3':\n  Metadata:\n    comment         : one\n"
         "                    : two\n    artist          : A\n"
         "  Duration: 00:00:01.00, start: 0.000000, bitrate: 1 kb/s\n",
         {},
         {{"comment", "one\ntwo"}, {"artist", "A"}}},
    };
    for (const auto& c : cases) {
        auto facts = parse_media_facts(c.description);
        ASSERT_TRUE(facts);
        std::string where = std::string(c.description).substr(0, 40);
        ASSERT_EQ(facts->chapters.size(), c.chapters.size()) << where;
        for (size_t k = 0; k < c.chapters.size(); ++k) {
            // Times are in seconds with their fraction, as in the last chapter of the ASF file,
            // which ends at 3.132.
            EXPECT_DOUBLE_EQ(facts->chapters[k].start, c.chapters[k].start) << where;
            EXPECT_DOUBLE_EQ(facts->chapters[k].end, c.chapters[k].end) << where;
            EXPECT_EQ(facts->chapters[k].title, c.chapters[k].title) << where;
        }
        // Keys come out in lower case: the film prints "ENCODER" and the expected key is
        // "encoder". A value may hold colons of its own, so the time in creation_time must not be
        // cut at one. A continued value is joined with a newline, giving "one\ntwo".
        EXPECT_EQ(facts->tags, c.tags) << where;
    }
}

TEST(ParseMediaFacts, SendsEveryStreamInItsJson) {
    // Uses the phone clip because it has a picture, a sound and a subtitle, and a rotation on just
    // one of them.
    auto json = to_json(*parse_media_facts(kPhoneMp4));
    // The first picture and sound stay where the callers read them.
    EXPECT_EQ(json["video"]["codec"], "h264");
    EXPECT_EQ(json["audio"]["sampleRate"], 44100);
    ASSERT_EQ(json["streams"].size(), 3u);
    EXPECT_EQ(json["streams"][0]["kind"], "video");
    // Rotation is sent as a number and keeps its sign.
    EXPECT_EQ(json["streams"][0]["rotation"], -90.0);
    EXPECT_EQ(json["streams"][2]["kind"], "subtitle");
    EXPECT_EQ(json["streams"][2]["language"], "eng");
    EXPECT_EQ(json["streams"][2]["default"], true);
    // What a stream does not have is left out.
    EXPECT_FALSE(json["streams"][1].contains("title"));
    EXPECT_FALSE(json["streams"][1].contains("forced"));
    // A rotation of zero counts as absent, so the key appears just where a picture is turned.
    EXPECT_FALSE(json["streams"][1].contains("rotation"));
    EXPECT_EQ(json["tags"]["creation_time"], "2024-05-01T10:00:00.000000Z");
    // Index 1 is the second of the film's three chapters, so this checks their order as well as
    // their titles.
    EXPECT_EQ(to_json(*parse_media_facts(kFilmMkv))["chapters"][1]["title"], "中间");
}
