/*
 * Makes real clips with the encoder in one temporary folder shared by the whole suite, then puts
 * the installed tool to work on them, through the probing functions directly and through the
 * gateway's text commands. Tests add files of their own to that folder, so a new test has to pick
 * names that do not collide with the clips made at the start. The last test needs no media: it
 * replaces the tool with small shell scripts and checks how GPU support is decided.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gateway/api_gateway.h"
#include "media/probe/describe.h"
#include "media/probe/media_probe.h"
#include "media/run/ffmpeg.h"
#include "media_fixtures.h"

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class ProbeTest : public ::testing::Test {
  protected:
    // Runs once before the first test, because encoding clips for every test would be slow. The
    // folder has to be created first, since clip() dereferences it.
    static void SetUpTestSuite() {
        folder = new TempDir;
        make_clip(clip("plain.mp4"), "9.98");
        // Colour details make the pixel format read "yuv420p(tv, bt709, progressive)".
        make_clip(
            clip("tagged.mkv"), "2",
            {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-color_primaries",
             "bt709", "-color_trc", "bt709", "-colorspace", "bt709", "-color_range", "tv"});
        make_clip(clip("short.mp4"), "0.5");
    }
    static void TearDownTestSuite() { delete folder; }
    // Only builds the path and creates nothing, which is why tests can also ask for "missing.mp4".
    static std::string clip(const std::string& name) { return (folder->path() / name).string(); }
    // Static because gtest constructs a new fixture object for each test; an ordinary member would
    // not carry the clips from one test to the next.
    static TempDir* folder;
};
TempDir* ProbeTest::folder = nullptr;

// The clip of 9.98 seconds has to be reported as 9; rounding would give 10.
TEST_F(ProbeTest, ReadsDurationCutNotRoundedAndFrameSize) {
    struct Case {
        std::string name;
        uint32_t duration;
        std::string format;
    } cases[] = {{"plain.mp4", 9, "mp4"}, {"tagged.mkv", 2, "mkv"}};
    for (const auto& c : cases) {
        auto info = get_video_info(installed_tool(), clip(c.name));
        ASSERT_TRUE(info.ok()) << c.name << ": " << info.error();
        EXPECT_EQ(info->duration, c.duration) << c.name;
        EXPECT_EQ(info->width, 64) << c.name;
        EXPECT_EQ(info->height, 48) << c.name;
        EXPECT_EQ(info->format, c.format);
    }
    // Confirms that the clip really has commas inside the parentheses of its pixel format. Without
    // them the 64 by 48 check above would pass without having met the hard case.
    auto text = get_ffprobe(installed_tool(), clip("tagged.mkv"));
    ASSERT_TRUE(text.ok());
    EXPECT_THAT(*text, HasSubstr("(tv, bt709, progressive)")) << "the case the size rule is about";
}

TEST_F(ProbeTest, FileTheToolCannotReadHasNoDuration) {
    write_text(folder->path() / "notes.mp4", "not a video");
    // A file that is no video is not an error here: the call succeeds, with no duration and a
    // width of 0, so callers have to test the duration before using it.
    auto info = get_video_info(installed_tool(), clip("notes.mp4"));
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_FALSE(info->duration.has_value());
    EXPECT_EQ(info->width, 0);
}

// The bytes FF D8 FF split into the six-bit values 63, 61, 35 and 63, which base64 writes as
// "/9j/". The id passed in names the temporary picture, which must be gone once the text is
// returned.
TEST_F(ProbeTest, StillIsAJpegDataUriAndItsFileIsGone) {
    auto still = get_video_thumb(installed_tool(), clip("plain.mp4"), "PROBE-TEST-ID");
    ASSERT_TRUE(still.ok()) << still.error();
    // Base64 of a JPEG's first bytes FF D8 FF.
    EXPECT_THAT(*still, StartsWith("data:image/jpeg;base64,/9j/"));
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::temp_directory_path() / "PROBE-TEST-ID.jpg"));

    auto none = get_video_thumb(installed_tool(), clip("short.mp4"), "PROBE-TEST-ID");
    EXPECT_FALSE(none.ok()) << "under one second there is no frame at one second";
}

TEST_F(ProbeTest, GetVideoInfoCommandHandsTheTextOver) {
    RecordingSink sink;
    ScriptedDialogs dialogs;
    GatewayEnv env{sink, dialogs};
    TempConfigHome home;
    // The reply carries the tool's text encoded in its data field, so it is decoded before being
    // searched. The text keeps the hundredths that get_video_info cuts off.
    std::string reply = api_gateway(env, "getvideoinfo", clip("plain.mp4"), "");
    EXPECT_THAT(reply, StartsWith(R"({"code":200,"message":"success","data":")"));
    EXPECT_THAT(decode_obj(reply), HasSubstr("Duration: 00:00:09.98"));

    // A missing file still gives code 200, because this command passes on whatever the tool
    // printed, its complaint included.
    std::string missing = api_gateway(env, "getvideoinfo", clip("missing.mp4"), "");
    EXPECT_THAT(missing, StartsWith(R"({"code":200,)"));
    EXPECT_THAT(decode_obj(missing), HasSubstr("No such file or directory"));
    EXPECT_TRUE(sink.events().empty());
}

TEST_F(ProbeTest, DescribesManyFilesAndOnlyTheUnreadableOnesFail) {
    // Adds a sine tone as a second input, encoded as mono MP3 at 22050 Hz; the checks on facts[2]
    // expect exactly these values.
    make_clip(clip("sound.avi"), "1",
              {"-f", "lavfi", "-i", "sine=sample_rate=22050:duration=1", "-c:v", "mpeg4", "-c:a",
               "libmp3lame", "-ac", "1"});
    // Runs the encoder directly with a tone as the only input, so the file has no video stream, as
    // facts[4] expects.
    CapturedRun wav = run_captured("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                              "sine=duration=1", clip("tone.wav")});
    ASSERT_EQ(wav.exit_status, 0) << wav.err;
    write_text(clip("notes.mp4"), "not a video");
    // A file the tool cannot open sits between readable ones, and the list is
    // longer than one run takes.
    std::vector<std::string> paths = {clip("plain.mp4"), clip("missing.mp4"),
                                      clip("sound.avi"), clip("notes.mp4"),
                                      clip("tone.wav"),  "concat:" + clip("plain.mp4")};
    while (paths.size() <= kFilesPerDescription) paths.push_back(clip("tagged.mkv"));
    // The list now holds at least one path more than kFilesPerDescription, so it cannot fit in one
    // run. Results must come back one per path and in the order asked, since every check below
    // goes by position.
    auto facts = describe_media(installed_tool(), paths);
    ASSERT_EQ(facts.size(), paths.size());

    ASSERT_TRUE(facts[0]) << facts[0].error();
    EXPECT_EQ(facts[0]->video->codec, "h264");
    EXPECT_EQ(facts[0]->video->width, 64);
    EXPECT_DOUBLE_EQ(facts[0]->video->frame_rate, 50);
    EXPECT_FALSE(facts[0]->audio);
    // Here the duration keeps its fraction, unlike the whole seconds of get_video_info.
    EXPECT_NEAR(*facts[0]->duration, 9.98, 0.01);

    // The message for the user names the file alone; the detail keeps the full path and the tool's
    // own words.
    EXPECT_EQ(facts[1].error(), "文件不存在或无法读取：missing.mp4");
    EXPECT_EQ(facts[1].detail(), clip("missing.mp4") + ": No such file or directory");

    ASSERT_TRUE(facts[2]) << facts[2].error();
    EXPECT_EQ(facts[2]->container, "avi");
    EXPECT_EQ(facts[2]->video->codec, "mpeg4");
    EXPECT_EQ(facts[2]->audio->codec, "mp3");
    EXPECT_EQ(facts[2]->audio->sample_rate, 22050);
    EXPECT_EQ(facts[2]->audio->channels, 1);

    // Index 5 is plain.mp4 behind ffmpeg's "concat:" protocol. The tool could open it, but it has
    // to be refused because it is not a plain path.
    EXPECT_FALSE(facts[3]) << "text is no media";
    ASSERT_TRUE(facts[4]) << facts[4].error();
    EXPECT_FALSE(facts[4]->video);
    EXPECT_EQ(facts[4]->audio->codec, "pcm_s16le");
    EXPECT_FALSE(facts[5]) << "only plain files are read";
    // From index 6 on every path is tagged.mkv, so one failure spilling over from the earlier
    // entries, or one result shifted by a place, shows up here.
    for (size_t k = 6; k < paths.size(); ++k) {
        ASSERT_TRUE(facts[k]) << k << ": " << facts[k].error();
        EXPECT_EQ(facts[k]->container, "matroska,webm") << k;
    }
}

TEST_F(ProbeTest, AFileDescribedOnceIsNotReadAgainUntilItChanges) {
    // A folder of its own, because this test rewrites files and must not disturb the shared clips.
    TempDir own;
    auto in = [&](const char* name) { return (own.path() / name).string(); };
    make_clip(in("a.mp4"), "1");
    make_clip(in("b.mkv"), "1", {"-s", "48x32"});
    // The three clips are 64, 48 and 32 pixels wide, so an answer given for the wrong file is
    // noticed.
    make_clip(in("c.mp4"), "1", {"-s", "32x24"});
    // Read together, then one alone (a batch of one takes the other way).
    auto first = describe_media(installed_tool(), {in("a.mp4"), in("b.mkv")});
    auto alone = describe_media(installed_tool(), {in("c.mp4")});
    // The same question again, with no tool to answer it: what was read is the answer.
    Tool absent{(own.path() / "no-tool").string(), own.path().string(), nullptr};
    // Asks in another order and mixes files from both earlier calls, so stored answers have to be
    // found by file and not by their place in a list.
    auto again = describe_media(absent, {in("c.mp4"), in("b.mkv"), in("a.mp4")});
    ASSERT_TRUE(first[0] && first[1] && alone[0]);
    for (const auto& [asked, read] :
         {std::pair{&again[0], &alone[0]}, std::pair{&again[1], &first[1]},
          std::pair{&again[2], &first[0]}}) {
        ASSERT_TRUE(*asked) << asked->error();
        EXPECT_EQ((*asked)->video->width, (*read)->video->width);
        EXPECT_EQ((*asked)->duration, (*read)->duration);
    }
    // A fixed number beside the comparisons, which would also hold if both sides were wrong in the
    // same way.
    EXPECT_EQ(again[1]->video->width, 48);

    // Written again: read again, by the tool.
    make_clip(in("b.mkv"), "2", {"-s", "16x16"});
    // With the absent tool a stored answer would still succeed. Failing here shows that the answer
    // of 48 pixels was dropped once the file changed.
    EXPECT_FALSE(describe_media(absent, {in("b.mkv")})[0]);
    auto changed = describe_media(installed_tool(), {in("b.mkv")});
    ASSERT_TRUE(changed[0]) << changed[0].error();
    EXPECT_EQ(changed[0]->video->width, 16);
    // A file the tool could not read is asked again.
    write_text(in("notes.mp4"), "not a video");
    EXPECT_FALSE(describe_media(installed_tool(), {in("notes.mp4")})[0]);
    // A stored failure would repeat the first error. The message has to come from trying to start
    // the absent tool instead.
    auto unread = describe_media(absent, {in("notes.mp4")});
    ASSERT_FALSE(unread[0]);
    EXPECT_THAT(unread[0].error(), HasSubstr("ffmpeg")) << "the absent tool was asked";
}

TEST_F(ProbeTest, DescribeCommandRepliesWithOneEntryPerPath) {
    RecordingSink sink;
    ScriptedDialogs dialogs;
    GatewayEnv env{sink, dialogs};
    TempConfigHome home;
    nlohmann::json paths = {clip("plain.mp4"), clip("missing.mp4")};
    // The paths travel as one JSON array in text form. Each entry of the answer repeats its path
    // and holds either facts or an error with its detail, so one bad file does not fail the
    // command.
    auto list = decode_payload(api_gateway(env, "describe_media", paths.dump(), ""))["obj"];
    ASSERT_EQ(list.size(), 2u) << list.dump();
    EXPECT_EQ(list[0]["filepath"], clip("plain.mp4"));
    EXPECT_EQ(list[0]["facts"]["video"]["codec"], "h264");
    EXPECT_EQ(list[0]["facts"]["audio"], nullptr);
    EXPECT_EQ(list[1]["error"], "文件不存在或无法读取：missing.mp4");
    EXPECT_EQ(list[1]["detail"], clip("missing.mp4") + ": No such file or directory");

    // An argument that is not a JSON list is turned down as a whole with code 400.
    std::string refused = api_gateway(env, "describe_media", "not a list", "");
    EXPECT_THAT(refused, StartsWith(R"({"code":400,)"));
}

TEST(GpuSupport, NeedsTheListingAndAWorkingTestEncode) {
    TempDir dir;
    // The raw strings use the delimiter x because the second listing contains a parenthesis
    // followed by a quote, which would end a plain raw string early.
    const std::string listing_with = R"x(echo " V....D h264_nvenc  NVIDIA NVENC H.264 encoder")x";
    const std::string listing_without = R"x(echo " V....D h264_vaapi  H.264/AVC (VAAPI)")x";
    struct Case {
        const char* name;
        std::string listing;
        int encode_status;
        bool supported;
    } cases[] = {
        {"listed and opens", listing_with, 0, true},
        {"listed but no device", listing_with, 1, false},
        {"not listed", listing_without, 0, false},
    };
    for (const auto& c : cases) {
        // The script prints the listing and exits with 1, so the text has to count and not the
        // status. Any other call must ask for h264_nvenc or it exits with 3; otherwise it ends
        // with the status of the case. In the third case the encode would succeed, so only the
        // listing can lead to false.
        std::string tool = make_fake_tool(
            dir.path() / c.name, "if [ \"$2\" = -codecs ]; then " + c.listing +
                                     "; exit 1; fi\n"
                                     "[[ \" $* \" == *\" -c:v h264_nvenc \"* ]] || exit 3\nexit " +
                                     std::to_string(c.encode_status) + "\n");
        EXPECT_EQ(gpu_support_of(tool), c.supported) << c.name;
    }
    // A tool that cannot be started counts as no support.
    EXPECT_FALSE(gpu_support_of((dir.path() / "missing").string()));
}
