// The runner's reading of the tool's error stream, the comparison of what a
// result holds with what the tool reported, and the inputs it may read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "media/run/output_check.h"
#include "media/run/stream_plan.h"
#include "media/tool/tool.h"
#include "media/tool/tool_log.h"
#include "test_support.h"

namespace {

// Feeds the text in pieces of the given size, as a pipe may deliver it.
ToolLog read_log(const std::string& text, size_t piece) {
    // The last piece may be shorter, as substr stops at the end of the text. finish() follows the
    // last feed because a line without an end, as in the missing-input case below, is complete
    // just then.
    ToolLog log;
    for (size_t at = 0; at < text.size(); at += piece) log.feed(text.substr(at, piece));
    log.finish();
    return log;
}

// The frame lines end in a carriage return, so text appended to this head starts a line of its
// own. The cases below expect both frame lines to be left out of the failure lines.
const std::string kHead =
    "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'in.mp4':\n"
    "  Duration: 00:00:10.01, start: 0.000000, bitrate: 224 kb/s\n"
    "Output #0, matroska, to 'out.mkv':\n"
    "frame=    0 fps=0.0 q=-1.0 size=       1kB time=00:00:00.00 bitrate=N/A speed=N/A    \r"
    "frame=  176 fps=0.0 q=5.0 size=     167kB time=00:00:07.07 bitrate= 193.2kbits/s    \r";

}  // namespace

TEST(ToolLog, FindsWriteFailuresAndTheTellingLinesInAnyPiecing) {
    // The expected lines have lost their leading spaces, and the closing summary, the stream plan
    // and "Conversion failed!" are dropped. write_failure holds the first failed write, so the
    // closing error of the full disk appears among the failure lines alone.
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> write_failure;
        std::vector<std::string> failure_lines;
    } cases[] = {
        {"a whole run",
         kHead + "[out#0/matroska] video:167kB muxing overhead: 0.1%\n",
         std::nullopt,
         {"Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'in.mp4':",
          "Duration: 00:00:10.01, start: 0.000000, bitrate: 224 kb/s",
          "Output #0, matroska, to 'out.mkv':"}},
        {"a full disk that still exits 0",
         kHead + "Error writing trailer of out.mkv: No space left on device\n"
                 "Error closing file out.mkv: No space left on device\n",
         "Error writing trailer of out.mkv: No space left on device",
         {"Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'in.mp4':",
          "Duration: 00:00:10.01, start: 0.000000, bitrate: 224 kb/s",
          "Output #0, matroska, to 'out.mkv':",
          "Error writing trailer of out.mkv: No space left on device",
          "Error closing file out.mkv: No space left on device"}},
        {"a packet that could not be written, and the stream plan",
         kHead + "av_interleaved_write_frame(): Invalid argument\nStream mapping:\n"
                 "  Stream #0:0 -> #0:0 (copy)\nConversion failed!\n",
         "av_interleaved_write_frame(): Invalid argument",
         {"Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'in.mp4':",
          "Duration: 00:00:10.01, start: 0.000000, bitrate: 224 kb/s",
          "Output #0, matroska, to 'out.mkv':", "av_interleaved_write_frame(): Invalid argument"}},
        {"a missing input, last line without an end",
         "/v/gone.mp4: No such file or directory",
         std::nullopt,
         {"/v/gone.mp4: No such file or directory"}},
        {"nothing said", "", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        // One byte at a time cuts inside each line, 7 cuts at shifting places, and 4096 delivers
        // each of these texts at once.
        for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}}) {
            ToolLog log = read_log(c.text, piece);
            EXPECT_EQ(log.write_failure(), c.write_failure) << c.name << " / " << piece;
            EXPECT_EQ(log.failure_lines(), c.failure_lines) << c.name << " / " << piece;
        }
    }
    ToolLog log = read_log(kHead, 3);
    EXPECT_EQ(log.duration_line(), "Duration: 00:00:10.01, start: 0.000000, bitrate: 224 kb/s");
}

TEST(ToolLog, KeepsAFailedWriteThatLaterLinesPushedOut) {
    // The 40 ordinary lines have to be enough to push the failed write out of the kept ones, so
    // kKeptLines may be 40 at most. The failure then comes back as one extra line in front, which
    // keeps the order of the run.
    std::string text = kHead + "Error writing trailer of out.mkv: File too large\n";
    for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + "\n";
    ToolLog log = read_log(text, 64);
    auto lines = log.failure_lines();
    ASSERT_EQ(lines.size(), ToolLog::kKeptLines + 1);
    EXPECT_EQ(lines.front(), "Error writing trailer of out.mkv: File too large");
    EXPECT_EQ(lines.back(), "line 39");
}

TEST(ToolLog, KeepsOnlyTheLastLinesAndBoundsTheirLength) {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "line " + std::to_string(i) + "\n";
    text += std::string(100'000, 'x');  // a line that never ends
    ToolLog log = read_log(text, 512);
    ASSERT_EQ(log.last_lines().size(), ToolLog::kKeptLines);
    // The unended line takes one of the kept places, so one numbered line fewer remains: with a
    // limit of 10 they would be 991 to 999, and 1000 - 10 + 1 is 991.
    EXPECT_EQ(log.last_lines()[0], "line " + std::to_string(1000 - ToolLog::kKeptLines + 1));
    EXPECT_EQ(log.last_lines().back().size(), ToolLog::kLongestLine);
}

TEST(WrittenAmount, AResultFallsShortOfWhatTheToolReported) {
    // Later blocks overwrite earlier ones: frames go from 100 to 250 and the time from 4000000 to
    // 10008000, so the result is the last block's amount and not a sum.
    auto amount = [](const std::string& progress) {
        WrittenAmount taken;
        std::istringstream lines(progress);
        std::string line;
        while (std::getline(lines, line)) take_progress_line(taken, line);
        return taken;
    };
    WrittenAmount reported = amount(
        "frame=100\nout_time_us=4000000\nprogress=continue\nframe=250\nout_time_us=10008000\n"
        "progress=end\n");
    EXPECT_EQ(reported.frames, 250);
    EXPECT_EQ(reported.time_us, 10008000);
    WrittenAmount sound = amount("frame=0\nout_time_us=10032086\nprogress=end\n");
    // Where frames were reported they decide: 249 of 250 is short although its time, 10031000, is
    // past the reported 10008000. Without frames the time decides, with some slack: 9700000 is
    // 332086 microseconds early and passes, 8000000 is 2032086 early and fails. An empty report
    // leaves nothing to fall short of.
    struct Case {
        const char* name;
        WrittenAmount held;
        WrittenAmount reported;
        bool short_of_it;
    } cases[] = {
        {"every frame", {250, 10031000}, reported, false},
        {"frames missing", {180, 7200000}, reported, true},
        {"one frame missing", {249, 10031000}, reported, true},
        {"sound to the end", {0, 10032086}, sound, false},
        {"sound a little early", {0, 9700000}, sound, false},
        {"sound cut short", {0, 8000000}, sound, true},
        {"nothing reported", {0, 0}, WrittenAmount{}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortfall(c.held, c.reported).has_value(), c.short_of_it) << c.name;
}

TEST(ToolInputs, OnlyFilesMayBeRead) {
    TempDir dir;
    // A named pipe with a video's extension: the name looks right, but opening it for reading
    // would wait for a writer.
    std::string fifo = (dir.path() / "x.mp4").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string clip = (dir.path() / "clip.mp4").string();
    write_text(clip, "x");
    // The protocol is the text before a leading colon or comma, so a colon after a slash belongs
    // to the path. The word "file" isn't enough to be allowed: the comma form is refused, and so
    // is file: in front of a pipe. The two paths with a colon are allowed although this test
    // doesn't create them.
    struct Case {
        std::string input;
        std::optional<std::string> protocol;
        bool allowed;
    } cases[] = {
        {clip, std::nullopt, true},
        {"file:" + clip, "file", true},
        {"file:" + fifo, "file", false},
        {fifo, std::nullopt, false},
        {"pipe:0", "pipe", false},
        {"concat:" + clip + "|" + clip, "concat", false},
        {"subfile,,start,0,end,0,,:" + clip, "subfile", false},
        {"http://127.0.0.1/x.mp4", "http", false},
        {"fd:3", "fd", false},
        {"file," + clip, "file", false},
        {"./a:b.mp4", std::nullopt, true},
        {"/v/a:b.mp4", std::nullopt, true},
        {"testsrc=size=64x64:rate=5", std::nullopt, true},  // made by the tool itself
    };
    for (const auto& c : cases) {
        EXPECT_EQ(input_protocol(c.input), c.protocol) << c.input;
        EXPECT_EQ(check_input_is_file(c.input).ok(), c.allowed) << c.input;
    }
}

TEST(StreamPlan, AResultKeepsWhatItsJobKeepsAndNothingMultiplies) {
    const std::string input =
        "Input #0, avi, from 'a.avi':\n"
        "  Duration: 00:00:12.00, start: 0.000000, bitrate: 500 kb/s\n"
        "  Stream #0:0: Video: mpeg4 (Simple Profile) (FMP4 / 0x34504D46), yuv420p, 320x240\n"
        "  Stream #0:1: Audio: mp3 (U[0][0][0] / 0x0055), 44100 Hz, mono, fltp, 64 kb/s\n";
    const StreamCounts av = count_streams(input);
    EXPECT_EQ(av.video, 1);
    EXPECT_EQ(av.audio, 1);
    const StreamCounts cover_art = count_streams(
        "  Stream #0:0: Audio: mp3, 44100 Hz, stereo\n"
        "  Stream #0:1: Video: mjpeg, yuvj420p, 300x300 [SAR 1:1 DAR 1:1], 90k tbn (attached "
        "pic)\n");
    EXPECT_EQ(cover_art.cover, 1);
    EXPECT_EQ(cover_art.video, 0);
    std::string many_pictures;
    for (int i = 0; i < 301; ++i)
        many_pictures += "  Stream #0:" + std::to_string(i) + ": Video: mpeg4, yuv420p, 320x240\n";
    using Args = std::vector<std::string>;
    struct Case {
        const char* name;
        StreamCounts inputs;
        std::string result;
        Args args;
        std::string output;
        bool wrong;
    } cases[] = {
        {"a copy into another container", av, input, {"-c", "copy"}, "o.mkv", false},
        {"a picture in M4A", av, input, {"-c", "copy"}, "o.m4a", true},
        {"a picture in MP3", av, input, {"-vn"}, "o.MP3", true},
        {"sound only in M4A", av, "  Stream #0:0: Audio: aac, 44100 Hz\n", {"-vn"}, "o.m4a", false},
        {"a stream multiplied", av, many_pictures, {"-c", "copy"}, "o.flv", true},
        {"the sound lost",
         av,
         "  Stream #0:0: Video: h264, yuv420p\n",
         {"-c", "copy"},
         "o.mp4",
         true},
        {"the sound dropped on purpose",
         av,
         "  Stream #0:0: Video: h264, yuv420p\n",
         {"-an"},
         "o.mp4",
         false},
        {"a GIF holds no sound", av, "  Stream #0:0: Video: gif, bgr8\n", {}, "o.gif", false},
        {"the picture lost",
         av,
         "  Stream #0:0: Audio: aac, 44100 Hz\n",
         {"-c", "copy"},
         "o.mp4",
         true},
        {"streams chosen by the job",
         av,
         "  Stream #0:0: Video: h264, yuv420p\n",
         {"-map", "0:v"},
         "o.mp4",
         false},
        {"every sound track mapped, one lost",
         StreamCounts{1, 2, 0},
         "  Stream #0:0: Video: h264, yuv420p\n  Stream #0:1: Audio: aac, 48000 Hz\n",
         {"-map", "0:V:0", "-map", "0:a?"},
         "o.ts",
         true},
        {"every sound track mapped and kept",
         StreamCounts{1, 2, 0},
         "  Stream #0:0: Video: h264, yuv420p\n  Stream #0:1: Audio: aac, 48000 Hz\n"
         "  Stream #0:2: Audio: aac, 48000 Hz\n",
         {"-map", "0:V:0", "-map", "0:a?"},
         "o.ts",
         false},
        {"a cover kept in MP3", cover_art, "  Stream #0:0: Audio: mp3\n", {}, "o.mp3", false},
        {"inputs unknown", StreamCounts{}, input, {}, "o.mkv", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stream_mismatch(c.inputs, count_streams(c.result), c.args, c.output).has_value(),
                  c.wrong)
            << c.name;
}

TEST(StreamPlan, ASoundStreamThatCarriesNothingNeedNotBeKept) {
    // A TS that announces a sound track it never fills: the tool learns no
    // rate nor channels of it.
    OutputExpectation expected;
    expected.input_description =
        "Input #0, mpegts, from 'a.ts':\n"
        "  Duration: 00:00:03.00, start: 1.480000, bitrate: 82 kb/s\n"
        "  Stream #0:0[0x100]: Video: h264 (High) ([27][0][0][0] / 0x001B), yuv420p, 160x120\n"
        "  Stream #0:1[0x101]: Audio: aac ([15][0][0][0] / 0x000F), 0 channels, fltp\n";
    OutputReading picture_only;
    picture_only.description =
        "Input #0, mpegts, from 'b.ts':\n"
        "  Duration: 00:00:03.00, start: 1.400000, bitrate: 80 kb/s\n"
        "  Stream #0:0[0x100]: Video: h264 (High) ([27][0][0][0] / 0x001B), yuv420p, 80x60\n";
    using Args = std::vector<std::string>;
    for (const Args& args : {Args{"-vf", "scale=80:60"}, Args{"-map", "0:V:0", "-map", "0:a?"}}) {
        expected.args = args;
        EXPECT_TRUE(judge_output(picture_only, "b.ts", expected, {})) << args.back();
    }
    // A sound stream with its rate is still missed.
    expected.input_description += "  Stream #0:2[0x102]: Audio: aac, 48000 Hz, stereo, fltp\n";
    expected.args = {"-vf", "scale=80:60"};
    Status lost = judge_output(picture_only, "b.ts", expected, {});
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error(), "the result lost the sound");
}

// The result of a film's conversion to MP4 as the tool describes it, and
// what its job planned: each difference is told in Chinese.
TEST(PlannedStreams, AResultIsHeldToItsJobsPlanStreamByStream) {
    const std::string result =
        "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'film.mp4':\n"
        "  Duration: 00:00:03.02, start: 0.000000, bitrate: 168 kb/s\n"
        "  Chapters:\n"
        "    Chapter #0:0: start 0.000000, end 1.000000\n"
        "    Chapter #0:1: start 1.000000, end 3.000000\n"
        "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), "
        "64x48 [SAR 1:1 DAR 4:3], 25 fps, 25 tbr, 12800 tbn (default)\n"
        "    Side data:\n"
        "      displaymatrix: rotation of -90.00 degrees\n"
        "  Stream #0:1[0x2](chi): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono, fltp "
        "(default)\n"
        "  Stream #0:2[0x3](eng): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono, fltp\n"
        "  Stream #0:3[0x4](chi): Subtitle: mov_text (tx3g / 0x67337874), 0 kb/s (default)\n"
        "  Stream #0:4[0x5](eng): Data: bin_data (text / 0x74786574), 0 kb/s\n";
    auto facts = parse_media_facts(result);
    ASSERT_TRUE(facts);
    const PlannedStream picture{StreamKind::video, "h264", "", -90, 48, 64};
    const PlannedStream chinese{StreamKind::audio, "aac", "chi"};
    const PlannedStream english{StreamKind::audio, "aac", "eng"};
    const PlannedStream subtitle{StreamKind::subtitle, "mov_text", "chi"};
    struct Case {
        const char* name;
        StreamPlan plan;
        const char* reason;  // empty: the result is what was planned
    } cases[] = {
        // The chapter titles' own data track is not counted.
        {"as planned", {{picture, chinese, english, subtitle}, 2}, ""},
        {"a sound track missing",
         {{picture, chinese, english, english, subtitle}, 2},
         "结果只有 2 条音轨，应有 3 条"},
        {"a subtitle more", {{picture, chinese, english}, 2}, "结果有 1 条字幕，应只有 0 条"},
        {"another codec",
         {{picture, chinese, {StreamKind::audio, "mp3", "eng"}, subtitle}, 2},
         "结果的第 2 条音轨是 aac，应为 mp3"},
        {"the languages swapped",
         {{picture, english, chinese, subtitle}, 2},
         "结果的第 1 条音轨语言为 chi，应为 eng"},
        {"a language not planned is no fault",
         {{picture, {StreamKind::audio, "aac", ""}, english, subtitle}, 2},
         ""},
        {"the rotation lost",
         {{{StreamKind::video, "h264", "", 0, 48, 64}, chinese, english, subtitle}, 2},
         "结果的第 1 路画面旋转为 -90 度，应为 0 度"},
        {"shown the other way",
         {{{StreamKind::video, "h264", "", -90, 64, 48}, chinese, english, subtitle}, 2},
         "结果的第 1 路画面显示为 48×64，应为 64×48（方向与原视频不同）"},
        {"a rotation of 270 degrees is one of -90",
         {{{StreamKind::video, "h264", "", 270, 48, 64}, chinese, english, subtitle}, 2},
         ""},
        {"chapters lost", {{picture, chinese, english, subtitle}, 3}, "结果有 2 个章节，应有 3 个"},
        {"a cover planned",
         {{picture, chinese, english, subtitle, {StreamKind::cover, "png", ""}}, 2},
         "结果只有 0 张封面图片，应有 1 张"},
    };
    for (const auto& c : cases) {
        auto mismatch = plan_mismatch(c.plan, *facts);
        if (std::string(c.reason).empty())
            EXPECT_FALSE(mismatch) << c.name << ": " << mismatch.value_or("");
        else
            EXPECT_EQ(mismatch.value_or(""), c.reason) << c.name;
    }
}

TEST(PlannedStreams, AJobTextIsAnArgumentListOrOneWithItsPlan) {
    auto plain = read_job_text(R"(["-i","a.mp4","b.mkv"])");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->args, (std::vector<std::string>{"-i", "a.mp4", "b.mkv"}));
    EXPECT_FALSE(plain->plan);
    auto planned = read_job_text(
        R"({"args":["-i","a.mp4","b.mkv"],"expect":{"streams":[{"kind":"video","codec":"h264",)"
        R"("language":"","rotation":-90,"width":48,"height":64},{"kind":"cover","codec":"png"}],)"
        R"("chapters":3}})");
    ASSERT_TRUE(planned) << planned.detail();
    EXPECT_EQ(planned->args.size(), 3u);
    ASSERT_TRUE(planned->plan);
    ASSERT_EQ(planned->plan->streams.size(), 2u);
    EXPECT_EQ(planned->plan->streams[0].kind, StreamKind::video);
    EXPECT_EQ(planned->plan->streams[0].rotation, -90);
    EXPECT_EQ(planned->plan->streams[0].height, 64);
    EXPECT_EQ(planned->plan->streams[1].kind, StreamKind::cover);
    EXPECT_EQ(planned->plan->chapters, 3u);
    for (const char* refused : {"not json", R"({"expect":{}})", R"([1,2])",
                                R"({"args":[],"expect":{"streams":[{"kind":"hologram"}]}})",
                                R"({"args":[],"expect":{"chapters":1}})"}) {
        auto job = read_job_text(refused);
        EXPECT_FALSE(job) << refused;
        EXPECT_EQ(job.error(), "处理参数无法读取") << refused;
    }
}
