// Cuts and splits to the picture on clips with sparse key frames, checked
// from outside: the result's first picture is the source's picture at the
// start (by PSNR, closer than its neighbours), it holds the asked number of
// pictures, and its decoded sound lasts as long as its picture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <regex>

#include "gateway/api_gateway.h"
#include "media/cut/cut_proof.h"
#include "media/cut/exact_cut.h"
#include "media/run/ffmpeg.h"
#include "media_fixtures.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

constexpr double kFrame = 0.04;  // the clips run at 25 pictures a second

// A clip of `seconds` at 25 pictures a second with a key frame every two
// seconds and a tone, in the given picture codec.
void make_sparse_clip(const fs::path& path, const std::string& codec, int seconds) {
    // Two lavfi inputs, picture then tone, so the clip's streams come in that order. At 25
    // pictures a second, -g 50 with -keyint_min 50 fixes a key frame every 2 s, and -sc_threshold
    // 0 keeps scene changes from adding more. The tests' expected times rest on this grid.
    std::vector<std::string> args = {
        "-hide_banner",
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
        "-g",
        "50",
        "-keyint_min",
        "50",
        "-sc_threshold",
        "0"};
    // x265 takes its key frame settings through -x265-params, so the same 50-picture grid is
    // repeated there. B-frames are asked for with libx264, which makes decoding order differ from
    // showing order.
    if (codec == "h264")
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-bf", "2"});
    else
        args.insert(args.end(), {"-c:v", "libx265", "-preset", "veryfast", "-x265-params",
                                 "keyint=50:min-keyint=50:scenecut=0:open-gop=0:log-level=error"});
    // The output path must come last, after the options that apply to it. Its extension picks the
    // container.
    args.insert(args.end(), {"-c:a", "aac", "-shortest", path.string()});
    CapturedRun run = run_captured("ffmpeg", args);
    // A fatal assertion here returns only from this helper. The caller goes on, and its own checks
    // then fail on the missing clip.
    ASSERT_EQ(run.exit_status, 0) << run.err;
}

// Pictures in a file, counted by decoding it.
int64_t decoded_pictures(const std::string& path) {
    // The null muxer throws the decoded pictures away, while -progress writes key=value reports to
    // stdout, where the count is read.
    CapturedRun run = run_captured("ffmpeg", {"-hide_banner", "-nostdin", "-i", path, "-map",
                                              "0:v:0", "-f", "null", "-progress", "pipe:1", "-"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    std::smatch match;
    // Stays -1 when no report came, a value no expected count can equal.
    int64_t frames = -1;
    std::string out = run.out;
    std::regex line("frame=([0-9]+)");
    // Each report gives the running total so far, so the last match is the count for the whole
    // file. Adding the matches up would count pictures several times.
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
         ++it)
        frames = std::stoll((*it)[1]);
    return frames;
}

// Seconds of sound in a file, counted in decoded samples.
double decoded_sound_seconds(const std::string& path) {
    CapturedRun run =
        run_captured("ffmpeg", {"-hide_banner", "-nostdin", "-i", path, "-map", "0:a:0", "-ac", "1",
                                "-ar", "48000", "-f", "s16le", "pipe:1"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    // One channel of 16-bit samples is 2 bytes a sample, and 48000 samples make a second. So
    // 430080 bytes are 215040 samples, or 4.48 s.
    return static_cast<double>(run.out.size() / 2) / 48000.0;
}

// PSNR of the result's first picture against the source's picture at `at`.
double first_picture_psnr(const std::string& result, const std::string& source, double at) {
    char seek[32];
    // Seeking 5 ms early, an eighth of a picture, keeps rounding from skipping the wanted picture.
    // For 3.04 the seek is 3.035: the picture at 3.00 is still dropped and the one at 3.04 comes
    // first. A start of 0 is held at 0, not made negative.
    std::snprintf(seek, sizeof seek, "%.3f", std::max(0.0, at - 0.005));
    // The -ss stands after the first -i, so it seeks in the source only. Each input is trimmed to
    // one picture and its time reset to zero, so that the psnr filter pairs the two.
    CapturedRun run =
        run_captured("ffmpeg", {"-hide_banner", "-nostdin", "-i", result, "-ss", seek, "-i", source,
                                "-filter_complex",
                                "[0:v:0]trim=end_frame=1,setpts=PTS-STARTPTS[a];"
                                "[1:v:0]trim=end_frame=1,setpts=PTS-STARTPTS[b];[a][b]psnr",
                                "-f", "null", "-"});
    std::smatch match;
    // The filter writes its summary to stderr, with "inf" when the two pictures are identical.
    std::regex average("average:([0-9.]+|inf)");
    if (!std::regex_search(run.err, match, average)) {
        // Without a summary the test fails with the tool's own output, and the 0 returned is below
        // the thresholds the callers ask for.
        ADD_FAILURE() << run.err;
        return 0;
    }
    // Identical pictures count as 100 dB, a finite number that the callers can still compare with
    // a neighbour's value plus 3.
    return match[1] == "inf" ? 100 : std::stod(match[1]);
}

// One range to cut, in seconds on the source. The name becomes part of the test's name, so it may
// hold only letters, digits and underscores.
struct CutCase {
    const char* name;
    double start;
    double end;
};

// Gives for example "h264_StartOffAKey". The codec keeps the names unique, since each range runs
// once per codec.
std::string case_name(const std::string& codec, const CutCase& c) {
    return codec + "_" + c.name;
}

}  // namespace

// The source clips are encoded once per suite and only read by the tests. Each test gets its own
// output folder, config home and sink, so files and messages from one cannot satisfy or break
// another.
class CutTest : public ::testing::TestWithParam<std::tuple<std::string, CutCase>> {
  protected:
    // Runs again for a derived fixture's suite, which sets the same static pointer anew. Suites
    // run one after another, so the earlier folder has been deleted by then.
    static void SetUpTestSuite() {
        media = new TempDir;
        make_sparse_clip(media->path() / "h264.mp4", "h264", 10);
        make_sparse_clip(media->path() / "hevc.mp4", "hevc", 10);
    }
    static void TearDownTestSuite() { delete media; }
    static TempDir* media;

    // Sends the cut through the gateway as a JSON job and returns the undecoded reply. What
    // happened is read from the sink's messages, filed under the id given here.
    std::string cut(const std::string& id, const std::string& source, double start, double end,
                    const std::string& mode, const std::string& output) {
        nlohmann::json job = {{"filepath", source},
                              {"start", start},
                              {"end", end},
                              {"mode", mode},
                              {"output", output}};
        return api_gateway(env, "cut_video", id, job.dump());
    }

    nlohmann::ordered_json only_proof() {
        auto proofs = sink.message_args("FFmpegCutProof");
        EXPECT_EQ(proofs.size(), 1u);
        // The size check above does not stop the test, so an empty list gives a null value here
        // instead of being indexed.
        return proofs.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json::parse(proofs[0]);
    }

    TempDir out;
    TempConfigHome home;
    RecordingSink sink;
    ScriptedDialogs dialogs;
    // Built from the sink and the dialogs, so it must be declared after them: members are
    // initialised in the order of their declaration.
    GatewayEnv env{sink, dialogs};
};
TempDir* CutTest::media = nullptr;

// Key frames at 0, 2, 4, 6 and 8 s; the clips last 10 s.
TEST_P(CutTest, ExactCutStartsOnTheAskedPictureAndLastsTheAskedLength) {
    const auto& [codec, c] = GetParam();
    const std::string source = (media->path() / (codec + ".mp4")).string();
    const std::string output = (out.path() / "cut.mp4").string();
    testing::internal::CaptureStdout();
    cut("C", source, c.start, c.end, "exact", output);
    // The capture is ended before any assertion that can return early. Left open, it would make
    // the next test's CaptureStdout abort the program, as only one capture may exist at a time.
    testing::internal::GetCapturedStdout();
    ASSERT_THAT(sink.message_args("error"), ::testing::IsEmpty());
    ASSERT_TRUE(fs::exists(output));
    EXPECT_EQ(names_in(out.path()), std::vector<std::string>{"cut.mp4"}) << "no work file stays";

    // Rounded, not truncated, because the division is inexact in binary: 7.52 - 3.04 is 4.48 s, or
    // 112 pictures, and a quotient just under 112 must not become 111.
    const int64_t expected_pictures = std::llround((c.end - c.start) / kFrame);
    EXPECT_EQ(decoded_pictures(output), expected_pictures);
    // Sound is cut in whole coded frames, 1024 samples or about 21 ms for AAC, so it cannot match
    // the picture exactly. One picture's length is allowed either way.
    EXPECT_NEAR(decoded_sound_seconds(output), expected_pictures * kFrame, kFrame);
    double here = first_picture_psnr(output, source, c.start);
    // Re-encoding loses a little, so the match is asked to be close, not identical.
    EXPECT_GT(here, 35) << "the first picture is the source's picture at the start";
    // A start at 0 has no picture before it, so only the later neighbour is compared there. The
    // test source moves from picture to picture, and a lead of 3 dB over both neighbours tells the
    // right picture from one beside it.
    if (c.start >= kFrame)
        EXPECT_GT(here, first_picture_psnr(output, source, c.start - kFrame) + 3);
    EXPECT_GT(here, first_picture_psnr(output, source, c.start + kFrame) + 3);

    auto proof = only_proof();
    EXPECT_EQ(proof["path"], output);
    // In exact mode the proof must report the range that was asked for, not the nearest key frame.
    EXPECT_NEAR(proof["start"].get<double>(), c.start, 1e-6);
    EXPECT_NEAR(proof["length"].get<double>(), c.end - c.start, 1e-6);
    EXPECT_LE(proof["difference"].get<double>(), kSamePictureDifference);
    auto progress = sink.message_args("FFmpegProgress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), "C:::successful," + output);
}

// Two codecs by six ranges give twelve tests. The ranges cover each end on and off the 2 s grid;
// 4.2 to 5.6 has no key frame inside it, so no whole group can be copied. The times are all
// multiples of 0.04 s, so each names one picture.
INSTANTIATE_TEST_SUITE_P(Table, CutTest,
                         ::testing::Combine(::testing::Values("h264", "hevc"),
                                            ::testing::Values(CutCase{"StartAndEndOnKeys", 2, 6},
                                                              CutCase{"StartOffAKey", 3.04, 6},
                                                              CutCase{"EndOffAKey", 2, 7.52},
                                                              CutCase{"BothOffKeys", 3.04, 7.52},
                                                              CutCase{"InsideOneGroup", 4.2, 5.6},
                                                              CutCase{"TheWholeFile", 0, 10})),
                         [](const auto& info) {
                             return case_name(std::get<0>(info.param), std::get<1>(info.param));
                         });

// A suite of its own for tests without a parameter. They use the fixture's clips and helpers but
// must not call GetParam, which has no value here.
class CutModesTest : public CutTest {};

TEST_F(CutModesTest, FastCutStartsWhereThePlanSaidAndLastsWhatItSaid) {
    const std::string source = (media->path() / "h264.mp4").string();
    // The plan is asked for with the same range and mode as the cut below, so what the form is
    // told can be held against what the cut delivers.
    nlohmann::json asked = {{"start", 3.04}, {"end", 7.52}, {"mode", "fast"}};
    auto plan = decode_payload(api_gateway(env, "cut_plan", source, asked.dump()))["obj"];
    // Stops here if the reply holds no plan, before its fields are read as numbers.
    ASSERT_TRUE(plan.is_object()) << plan;
    EXPECT_NEAR(plan["start"].get<double>(), 2.0, 1e-6) << "the key frame before 3.04 s";
    const double length = plan["length"].get<double>();

    const std::string output = (out.path() / "fast.mp4").string();
    testing::internal::CaptureStdout();
    cut("F", source, 3.04, 7.52, "fast", output);
    testing::internal::GetCapturedStdout();
    ASSERT_THAT(sink.message_args("error"), ::testing::IsEmpty());
    // The expected count comes from the plan's own length, not from 7.52 - 3.04, because a copy
    // that begins at the key frame is longer than the range asked for.
    EXPECT_EQ(decoded_pictures(output), std::llround(length / kFrame));
    double at_reported = first_picture_psnr(output, source, plan["start"].get<double>());
    EXPECT_GT(at_reported, 35);
    // The first picture must match 2 s clearly better than 3.04 s. Otherwise a cut that quietly
    // began at the asked time would pass as the planned one.
    EXPECT_GT(at_reported, first_picture_psnr(output, source, 3.04) + 3)
        << "the copy does not start at the asked time";
    auto proof = only_proof();
    EXPECT_EQ(proof["mode"], "fast");
    EXPECT_NEAR(proof["start"].get<double>(), 2.0, 1e-6);
}

TEST_F(CutModesTest, TheFormLearnsTheKeyFramesAndTheirPace) {
    const std::string source = (media->path() / "hevc.mp4").string();
    auto facts = decode_payload(api_gateway(env, "cut_source", source, ""))["obj"];
    EXPECT_EQ(facts["codec"], "hevc");
    EXPECT_EQ(facts["exact"], true);
    EXPECT_NEAR(facts["frame"].get<double>(), kFrame, 1e-6);
    EXPECT_NEAR(facts["first"].get<double>(), 0, 1e-6);
    EXPECT_NEAR(facts["duration"].get<double>(), 10, 1e-6);
    std::vector<double> keys = facts["key_frames"].get<std::vector<double>>();
    // Compared without a tolerance, which works because whole seconds are exact in binary.
    EXPECT_EQ(keys, (std::vector<double>{0, 2, 4, 6, 8}));
    // With the streams and chapters, for the form to tell what the cut keeps.
    ASSERT_EQ(facts["streams"].size(), 2u) << facts.dump();
    EXPECT_EQ(facts["streams"][0]["kind"], "video");
    EXPECT_EQ(facts["streams"][1]["kind"], "audio");
    EXPECT_TRUE(facts["chapters"].is_array());
}

TEST_F(CutModesTest, StillsShowTheChosenPicture) {
    const std::string source = (media->path() / "h264.mp4").string();
    auto still = [&](const std::string& at) {
        return decode_obj(api_gateway(env, "frame_still", source, at));
    };
    // 3.04 lies between the key frames at 2 and 4 s, so a still taken from the nearest key frame
    // would look the same for 3.04 and 3.08 and fail the check below.
    std::string first = still("3.04");
    EXPECT_THAT(first, ::testing::StartsWith("data:image/jpeg;base64,"));
    EXPECT_NE(first, still("3.08")) << "the next picture looks different";
    // The same time must give the same text again, or the difference from 3.08 would prove
    // nothing.
    EXPECT_EQ(first, still("3.04"));
}

TEST_F(CutModesTest, AProofThatDoesNotHoldIsRefused) {
    const std::string source = (media->path() / "h264.mp4").string();
    const std::string output = (out.path() / "cut.mp4").string();
    testing::internal::CaptureStdout();
    cut("C", source, 3.04, 7.52, "exact", output);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(fs::exists(output));
    Tool tool{SYSTEM_FFMPEG, out.path().string(), nullptr};
    // 4.48 is 7.52 - 3.04, the true length of this cut. This promise must hold first, so that each
    // refusal below can come only from the one field changed.
    CutPromise right{source, 3.04, 4.48, kFrame, true};
    EXPECT_TRUE(prove_cut(tool, output, right));
    CutPromise later = right;
    // One picture later with the length untouched, so the refusal must name the first picture.
    later.start = 3.08;
    auto off_by_one = prove_cut(tool, output, later);
    ASSERT_FALSE(off_by_one);
    EXPECT_THAT(off_by_one.error(), HasSubstr("第一帧"));
    CutPromise longer = right;
    // Two pictures more than the file holds, 114 against 112, with the right start, so the refusal
    // must name the length.
    longer.length = 4.56;
    auto too_short = prove_cut(tool, output, longer);
    ASSERT_FALSE(too_short);
    EXPECT_THAT(too_short.error(), HasSubstr("长度不对"));
}

// A stretch re-encoded from one picture too late or too early lasts as long
// and leaves the start as it was: the proof finds it at its joint with the
// copied stretch before it, and the cut fails with the reason, leaving nothing.
TEST_F(CutModesTest, AJointOffByAPictureIsRefused) {
    const std::string source = (media->path() / "h264.mp4").string();
    // The script passes each run on to the real tool and alters only the one writing part2.ts.
    // There it moves the first -ss found after -fps_mode, leaving any earlier seek alone. Both
    // directions are tried, as a stretch may repeat a picture or skip one.
    for (const char* shift : {"0.04", "-0.04"}) {
        SCOPED_TRACE(shift);
        // The last edge (from the key frame at 6 s) chooses its pictures
        // from a time moved by a picture.
        const std::string tool_path = make_fake_tool(
            out.path() / "ffmpeg",
            std::string("args=(\"$@\"); seen=0\n"
                        "if [[ \"${args[-1]}\" == *part2.ts ]]; then\n"
                        "  for i in \"${!args[@]}\"; do\n"
                        "    [ \"${args[$i]}\" = -fps_mode ] && seen=1\n"
                        "    if [ $seen = 1 ] && [ \"${args[$i]}\" = -ss ]; then\n"
                        "      j=$((i+1)); args[$j]=$(awk \"BEGIN{printf \\\"%.6f\\\", "
                        "${args[$j]} + ") +
                shift +
                "}\"); break\n"
                "    fi\n"
                "  done\n"
                "fi\n"
                "exec " SYSTEM_FFMPEG " \"${args[@]}\"\n");
        Tool tool{tool_path, out.path().string(), nullptr};
        const std::string output = (out.path() / "cut.mp4").string();
        // Called directly, not through the gateway, so that the scripted tool can be handed in.
        auto result = cut_video(
            tool, "C", CutJob{source, output, 3.04, 7.52, CutMode::exact},
            [](const std::string&) {}, nullptr);
        ASSERT_FALSE(result);
        EXPECT_THAT(result.error(), HasSubstr("接缝"));
        EXPECT_THAT(result.error(), HasSubstr("2.960 秒处")) << "6 s on the source";
        // Checked by name, since the folder also holds the script and cannot be expected to be
        // empty.
        EXPECT_FALSE(fs::exists(output));
    }
    // Unshifted, the same cut passes.
    auto right = cut_video(
        Tool{SYSTEM_FFMPEG, out.path().string(), nullptr}, "C",
        CutJob{source, (out.path() / "right.mp4").string(), 3.04, 7.52, CutMode::exact},
        [](const std::string&) {}, nullptr);
    ASSERT_TRUE(right) << right.error();
}

TEST_F(CutModesTest, ARangePastTheEndLeavesNothing) {
    const std::string source = (media->path() / "h264.mp4").string();
    testing::internal::CaptureStdout();
    // Both ends lie past the clip's 10 s, so no part of the range can be cut.
    cut("C", source, 12, 14, "exact", (out.path() / "none.mp4").string());
    testing::internal::GetCapturedStdout();
    auto errors = sink.message_args("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], HasSubstr("截取范围超出了视频长度"));
    EXPECT_TRUE(names_in(out.path()).empty());
}

TEST_F(CutModesTest, CancellingACutEndsItAndLeavesNothing) {
    const std::string source = (media->path() / "hevc.mp4").string();
    // Counts the ffmpeg processes that are direct children of this test process, so a tool run by
    // another program does not disturb the test.
    auto tools_running = [] {
        size_t count = 0;
        for (const auto& [pid, name] : children_of(getpid()))
            if (name == "ffmpeg") ++count;
        return count;
    };
    testing::internal::CaptureStdout();
    // The cut blocks until it ends, so it runs on a thread of its own while this one cancels it.
    // If an assertion below returns early, the future's destructor still waits for the cut, so the
    // captured variables outlive its use of them.
    auto job = std::async(std::launch::async, [&] {
        return cut("K", source, 3.04, 7.52, "exact", (out.path() / "cut.mp4").string());
    });
    // Cancelling only once the tool is running makes sure that a live process has to be ended, not
    // a job that has yet to start one.
    ASSERT_TRUE(wait_for([&] { return tools_running() > 0; })) << "the cut runs the tool";
    // "K" is the id the cut was started under, which is how the cancel finds it.
    EXPECT_EQ(decode_obj(api_gateway(env, "cancel_ffmpeg", "K", "")), "1");
    ASSERT_EQ(job.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    std::string reply = job.get();
    // The capture ends only after the job has finished, so nothing the cut prints escapes it.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(decode_obj(reply), "cancelled") << "the reply says the job was cancelled";
    EXPECT_THAT(sink.message_args("FFmpegCancelled"), ::testing::ElementsAre("K"));
    EXPECT_THAT(sink.message_args("error"), ::testing::IsEmpty());
    EXPECT_TRUE(sink.message_args("FFmpegCutProof").empty());
    EXPECT_EQ(tools_running(), 0u);
    EXPECT_THAT(names_in(out.path()), ::testing::IsEmpty()) << "no file under any name";
}

TEST(ExactSplit, ATwentySecondMkvAtFifteenGivesFifteenAndFive) {
    TempDir folder;
    TempConfigHome home;
    RecordingSink sink;
    ScriptedDialogs dialogs;
    GatewayEnv env{sink, dialogs};
    const fs::path source = folder.path() / "film.mkv";
    // Key frames fall every 2 s, so 15 s lies between those at 14 and 16. A split by copying alone
    // could not break there.
    make_sparse_clip(source, "h264", 20);
    const std::string pattern = (folder.path() / "film_分割_%3d.mkv").string();
    // Here the length of a piece is sent as text, unlike the cut's start and end, which are
    // numbers.
    nlohmann::json job = {{"filepath", source.string()}, {"sec", "15"}, {"output", pattern}};
    testing::internal::CaptureStdout();
    api_gateway(env, "split_video", "S", job.dump());
    testing::internal::GetCapturedStdout();
    ASSERT_THAT(sink.message_args("error"), ::testing::IsEmpty());
    // The source shares the folder with the pieces, so the full listing also shows that no work
    // file stays. The pieces are numbered from 000.
    EXPECT_EQ(names_in(folder.path()),
              (std::vector<std::string>{"film.mkv", "film_分割_000.mkv", "film_分割_001.mkv"}));
    const std::string first = (folder.path() / "film_分割_000.mkv").string();
    const std::string second = (folder.path() / "film_分割_001.mkv").string();
    // At 25 pictures a second, 15 s are 375 pictures and the remaining 5 s are 125. Together they
    // make the source's 500, so none is lost or doubled at the break.
    EXPECT_EQ(decoded_pictures(first), 375);
    EXPECT_EQ(decoded_pictures(second), 125);
    EXPECT_GT(first_picture_psnr(second, source.string(), 15), 35);
    EXPECT_NEAR(decoded_sound_seconds(second), 5, kFrame);
    auto pieces = sink.message_args("FFmpegPieces");
    ASSERT_EQ(pieces.size(), 1u);
    auto listed = nlohmann::json::parse(pieces[0])["pieces"];
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_NEAR(listed[0]["seconds"].get<double>(), 15, 1e-6);
    EXPECT_NEAR(listed[1]["seconds"].get<double>(), 5, 1e-6);
    // The closing message carries the pattern as it was asked for, not the name of a piece.
    EXPECT_EQ(sink.message_args("FFmpegProgress").back(), "S:::successful," + pattern);
}
