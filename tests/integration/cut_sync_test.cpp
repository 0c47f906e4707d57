// Picture and sound of a cut come from the same moment of the source, in
// every container: clips that show and sound their own time are cut fast
// and exactly, and at moments through each result the second its picture
// shows and the second its sound plays agree (and, for an exact cut, are
// the asked ones). The proof refuses results whose sound is from another
// moment than their picture, and pictures read with the cut's own seek.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "gateway/api_gateway.h"
#include "media/cut/cut_proof.h"
#include "media/run/ffmpeg.h"
#include "media_fixtures.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

constexpr int kRate = 44100;

// What a file shows and plays over time: each picture's time and mean
// brightness, and its sound, mono, laid on its own timestamps from 0 (the
// time the pictures' times count from).
struct Clock {
    std::vector<std::pair<double, double>> pictures;
    std::vector<int16_t> sound;
};

Clock read_clock(const fs::path& file, const fs::path& folder, bool sound = true,
                 bool picture = true) {
    const fs::path levels = folder / "levels.txt";
    std::vector<std::string> args = {"-hide_banner", "-loglevel", "error",
                                     "-y",           "-i",        file.string()};
    if (picture)
        args.insert(args.end(), {"-map", "0:v:0", "-vf",
                                 "signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=" +
                                     levels.string(),
                                 "-f", "null", "-"});
    if (sound)
        args.insert(args.end(),
                    {"-map", "0:a:0", "-af", "aresample=async=1:min_hard_comp=0.001:first_pts=0",
                     "-ac", "1", "-ar", std::to_string(kRate), "-f", "s16le", "pipe:1"});
    CapturedRun run = run_captured("ffmpeg", args);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    Clock clock;
    std::string text = picture ? read_text(levels) : std::string();
    std::regex frame(R"(pts_time:([-0-9.e]+)\s*\nlavfi\.signalstats\.YAVG=([0-9.]+))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), frame);
         it != std::sregex_iterator(); ++it)
        clock.pictures.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    clock.sound.resize(run.out.size() / 2);
    if (!clock.sound.empty())
        std::memcpy(clock.sound.data(), run.out.data(), clock.sound.size() * 2);
    return clock;
}

// The second of the source the picture shown at `t` comes from.
int picture_second(const Clock& clock, double t) {
    double level = -1;
    for (const auto& [time, brightness] : clock.pictures)
        if (time <= t + 1e-6) level = brightness;
    return static_cast<int>(std::lround((level - 16) / 28));
}

// The second of the source the sound heard at `t` comes from: the strongest
// of the clip's pitches in the 50 ms around it.
int sound_second(const Clock& clock, double t) {
    const auto from = static_cast<size_t>(std::max(0.0, t - 0.025) * kRate);
    const auto to = std::min(clock.sound.size(), static_cast<size_t>((t + 0.025) * kRate));
    int loudest = -1;
    double most = 0;
    for (int second = 0; second < static_cast<int>(kClockSeconds); ++second) {
        const double step = 2 * M_PI * (400 + 200 * second) / kRate;
        double re = 0, im = 0;
        for (size_t k = from; k < to; ++k) {
            re += clock.sound[k] * std::cos(step * static_cast<double>(k));
            im += clock.sound[k] * std::sin(step * static_cast<double>(k));
        }
        if (re * re + im * im > most) most = re * re + im * im, loudest = second;
    }
    return loudest;
}

struct SyncCase {
    const char* kind;    // the clip's sort (see make_clock_clip)
    const char* result;  // the result's extension
    const char* mode;
    double start;
    double end;
};

std::string sync_case_name(const SyncCase& c) {
    auto number = [](double seconds) { return std::to_string(std::lround(seconds * 1000)); };
    const std::string into = std::string(c.kind) == c.result ? "" : std::string("_to_") + c.result;
    return std::string(c.kind) + into + "_" + c.mode + "_" + number(c.start) + "_" + number(c.end);
}

}  // namespace

class CutSyncTest : public ::testing::TestWithParam<SyncCase> {
  protected:
    static void SetUpTestSuite() {
        media = new TempDir;
        for (const char* kind : {"mp4", "ts", "mpg", "wmv"})
            make_clock_clip(media->path() / (std::string("clock.") + kind), kind);
    }
    static void TearDownTestSuite() { delete media; }
    static TempDir* media;

    std::string cut(const std::string& source, double start, double end, const std::string& mode,
                    const std::string& output) {
        nlohmann::json job = {{"filepath", source},
                              {"start", start},
                              {"end", end},
                              {"mode", mode},
                              {"output", output}};
        testing::internal::CaptureStdout();
        std::string reply = api_gateway(env, "cut_video", "C", job.dump());
        testing::internal::GetCapturedStdout();
        return reply;
    }

    TempDir out;
    TempConfigHome home;
    RecordingSink sink;
    ScriptedDialogs dialogs;
    GatewayEnv env{sink, dialogs};
};
TempDir* CutSyncTest::media = nullptr;

TEST_P(CutSyncTest, PictureAndSoundComeFromTheSameMoment) {
    const SyncCase& c = GetParam();
    const std::string source = (media->path() / (std::string("clock.") + c.kind)).string();
    const fs::path output = out.path() / (std::string("cut.") + c.result);
    cut(source, c.start, c.end, c.mode, output.string());
    ASSERT_THAT(sink.message_args("error"), ::testing::IsEmpty());
    ASSERT_TRUE(fs::exists(output));
    auto proofs = sink.message_args("FFmpegCutProof");
    ASSERT_EQ(proofs.size(), 1u);
    auto proof = nlohmann::json::parse(proofs[0]);
    const double start = proof["start"].get<double>();
    const double length = proof["length"].get<double>();
    if (std::string(c.mode) == "exact") {
        EXPECT_NEAR(start, c.start, 0.05) << "the asked start, to the nearest picture";
        EXPECT_NEAR(length, c.end - c.start, 0.05);
    } else {
        EXPECT_LE(start, c.start) << "a fast cut starts at the key frame before the start";
        EXPECT_GE(start + length, c.end - 0.05);
    }

    TempDir work;
    Clock clock = read_clock(output, work.path());
    ASSERT_FALSE(clock.pictures.empty());
    const double first = clock.pictures.front().first;
    int moments = 0;
    for (double r = 0.1; r < length - 0.1; r += 0.1) {
        const double at = start + r;  // on the source
        // A moment near a step of the clip's clock tells nothing certain.
        if (std::fabs(at - std::round(at)) < 0.15) continue;
        const int second = static_cast<int>(std::floor(at));
        EXPECT_EQ(picture_second(clock, first + r), second) << "the picture " << r << " s in";
        EXPECT_EQ(sound_second(clock, first + r), second) << "the sound " << r << " s in";
        ++moments;
    }
    EXPECT_GE(moments, 10);
    // The result is whole: it lasts what the proof said, picture and sound
    // (the sound to the packet nearest each end: WMA's last 46 ms, and the
    // decoder's tail).
    EXPECT_NEAR(clock.pictures.back().first + 0.04 - first, length, 0.05);
    EXPECT_NEAR(static_cast<double>(clock.sound.size()) / kRate, first + length, 0.1);
}

// The starts lie off the key frames (every 2 s, and every 12 pictures in the
// MPEG-2 and WMV clips) and off the clip's seconds; 2.012 is a user's start.
INSTANTIATE_TEST_SUITE_P(
    Table, CutSyncTest,
    ::testing::Values(
        SyncCase{"mp4", "mp4", "exact", 2.5, 5.5}, SyncCase{"mp4", "mp4", "fast", 2.5, 5.5},
        SyncCase{"ts", "ts", "exact", 2.5, 5.5}, SyncCase{"ts", "ts", "exact", 2.012, 5.012},
        SyncCase{"ts", "ts", "fast", 2.5, 5.5}, SyncCase{"ts", "ts", "fast", 1.3, 4.3},
        // A program stream's cut as a program stream (whose last
        // second a seek lands in the middle of a sound frame of) and
        // as Matroska.
        SyncCase{"mpg", "mpg", "exact", 2.5, 5.5}, SyncCase{"mpg", "mpg", "fast", 1.3, 4.3},
        SyncCase{"mpg", "mkv", "exact", 2.5, 5.5}, SyncCase{"mpg", "mkv", "fast", 2.5, 5.5},
        SyncCase{"mpg", "mkv", "fast", 1.3, 4.3}, SyncCase{"wmv", "wmv", "exact", 2.5, 5.5},
        SyncCase{"wmv", "wmv", "fast", 1.308, 4.308}, SyncCase{"wmv", "wmv", "fast", 2.5, 5.5}),
    [](const auto& info) { return sync_case_name(info.param); });

class CutSyncProofTest : public CutSyncTest {
  protected:
    Tool tool() const { return Tool{SYSTEM_FFMPEG, out.path().string(), nullptr}; }

    // Joins the picture of one file with the sound of another, as they are.
    fs::path join(const fs::path& picture, const fs::path& sound,
                  const std::vector<std::string>& sound_options, const std::string& name) {
        const fs::path joined = out.path() / name;
        std::vector<std::string> args = {"-hide_banner", "-loglevel", "error",
                                         "-y",           "-i",        picture.string()};
        args.insert(args.end(), sound_options.begin(), sound_options.end());
        args.insert(args.end(), {"-i", sound.string(), "-map", "0:v:0", "-map", "1:a:0", "-c",
                                 "copy", joined.string()});
        CapturedRun run = run_captured("ffmpeg", args);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        return joined;
    }
};

TEST_F(CutSyncProofTest, SoundFromAnotherMomentIsRefused) {
    const fs::path source = media->path() / "clock.mp4";
    const fs::path right = out.path() / "right.mkv";
    cut(source.string(), 2.5, 5.5, "exact", right.string());
    ASSERT_TRUE(fs::exists(right)) << ::testing::PrintToString(sink.message_args("error"));
    const CutPromise promise{source.string(), 2.5, 3, 0.04, true};
    EXPECT_TRUE(prove_cut(tool(), right.string(), promise));

    // The same sound a second late.
    auto late =
        prove_cut(tool(), join(right, right, {"-itsoffset", "1"}, "late.mkv").string(), promise);
    ASSERT_FALSE(late);
    EXPECT_THAT(late.error(), HasSubstr("不同步"));

    // A sound as long, starting with the picture, but a second later on the
    // source.
    const fs::path later = out.path() / "later.mka";
    CapturedRun made = run_captured(
        "ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-ss", "3.5", "-i", source.string(),
                   "-t", "3", "-map", "0:a:0", "-c:a", "aac", later.string()});
    ASSERT_EQ(made.exit_status, 0) << made.err;
    auto moved = prove_cut(tool(), join(right, later, {}, "moved.mkv").string(), promise);
    ASSERT_FALSE(moved);
    EXPECT_THAT(moved.error(), HasSubstr("不是同一时刻"));
}

// A transport stream's seek before its input lands on the next key frame:
// a result made so starts at 4 s. The proof reads the source on its own
// and sees it.
TEST_F(CutSyncProofTest, APictureFromWhereTheSeekLandedIsRefused) {
    const fs::path source = media->path() / "clock.ts";
    const fs::path landed = out.path() / "landed.ts";
    CapturedRun made =
        run_captured("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-ss", "2.5", "-i",
                                source.string(), "-frames:v", "75", "-map", "0:v:0", "-c:v",
                                "libx264", "-preset", "veryfast", landed.string()});
    ASSERT_EQ(made.exit_status, 0) << made.err;
    TempDir work;
    ASSERT_EQ(picture_second(read_clock(landed, work.path(), false), 0.1), 4)
        << "the seek landed late";
    auto proven =
        prove_cut(tool(), landed.string(), CutPromise{source.string(), 2.5, 3, 0.04, false});
    ASSERT_FALSE(proven);
    EXPECT_THAT(proven.error(), HasSubstr("第一帧"));
}

// Files of sound alone: the clip's tone in MP3, M4A (AAC) and FLAC.
struct SoundCase {
    const char* extension;
    const char* mode;
};

class CutSoundTest : public ::testing::TestWithParam<SoundCase> {
  protected:
    static void SetUpTestSuite() {
        media = new TempDir;
        for (const char* extension : {"mp3", "m4a", "flac"}) {
            const fs::path song = media->path() / (std::string("song.") + extension);
            CapturedRun run = run_captured(
                "ffmpeg",
                {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                 "aevalsrc='0.5*sin(2*PI*(400+200*floor(t))*t)':s=44100:d=8", song.string()});
            ASSERT_EQ(run.exit_status, 0) << run.err;
        }
    }
    static void TearDownTestSuite() { delete media; }
    static TempDir* media;

    TempDir out;
    TempConfigHome home;
    RecordingSink sink;
    ScriptedDialogs dialogs;
    GatewayEnv env{sink, dialogs};
};
TempDir* CutSoundTest::media = nullptr;

// Seconds a file lasts as ffprobe tells it.
double probed_seconds(const fs::path& file) {
    CapturedRun run = run_captured("ffprobe", {"-v", "error", "-show_entries", "format=duration",
                                               "-of", "csv=p=0", file.string()});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    return std::stod(run.out);
}

// Seconds of sound a file holds, counted in its decoded samples.
double heard_seconds(const fs::path& file) {
    CapturedRun run = run_captured(
        "ffmpeg", {"-hide_banner", "-loglevel", "error", "-i", file.string(), "-map", "0:a:0",
                   "-ac", "1", "-ar", std::to_string(kRate), "-f", "s16le", "pipe:1"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    return static_cast<double>(run.out.size() / 2) / kRate;
}

TEST_P(CutSoundTest, ACutOfSoundAloneLastsTheAskedLengthFromTheAskedMoment) {
    const SoundCase& c = GetParam();
    const std::string source = (media->path() / (std::string("song.") + c.extension)).string();
    const fs::path output = out.path() / (std::string("cut.") + c.extension);
    nlohmann::json job = {{"filepath", source},
                          {"start", 2.5},
                          {"end", 5.5},
                          {"mode", c.mode},
                          {"output", output.string()}};
    testing::internal::CaptureStdout();
    api_gateway(env, "cut_video", "C", job.dump());
    testing::internal::GetCapturedStdout();
    ASSERT_THAT(sink.message_args("error"), ::testing::IsEmpty());
    EXPECT_EQ(names_in(out.path()), std::vector<std::string>{output.filename().string()})
        << "no work file stays";
    auto proofs = sink.message_args("FFmpegCutProof");
    ASSERT_EQ(proofs.size(), 1u);
    auto proof = nlohmann::json::parse(proofs[0]);
    const double start = proof["start"].get<double>();
    const double length = proof["length"].get<double>();

    TempDir work;
    Clock clock = read_clock(output, work.path(), true, false);
    const double heard = heard_seconds(output);
    // An MP3 packet holds 1152 samples, AAC's 1024, these FLAC ones 4608.
    const double packet = std::string(c.extension) == "flac" ? 0.105 : 0.027;
    const double probed = probed_seconds(output);
    if (std::string(c.mode) == "exact") {
        EXPECT_NEAR(start, 2.5, 1e-6);
        EXPECT_NEAR(length, 3, 1e-6);
        // To the sample: in what an MP3 decodes to (its header tells the
        // decoder its encoder's delay and padding, which ffprobe counts),
        // in what an M4A's edit list says (its decoder keeps AAC's padding).
        if (std::string(c.extension) != "m4a") EXPECT_NEAR(heard, 3, 0.001);
        if (std::string(c.extension) != "mp3") EXPECT_NEAR(probed, 3, 0.001);
    } else {
        EXPECT_NEAR(start, 2.5, packet / 2) << "the packet nearest the start";
        EXPECT_NEAR(length, 3, packet);
    }
    EXPECT_NEAR(heard, 3, packet);
    EXPECT_NEAR(probed, 3, packet + 0.031);
    for (double r : {0.2, 1.2, 2.2})
        EXPECT_EQ(sound_second(clock, r), static_cast<int>(std::floor(start + r))) << r << " s in";
}

INSTANTIATE_TEST_SUITE_P(Table, CutSoundTest,
                         ::testing::Values(SoundCase{"mp3", "fast"}, SoundCase{"mp3", "exact"},
                                           SoundCase{"m4a", "fast"}, SoundCase{"m4a", "exact"},
                                           SoundCase{"flac", "fast"}, SoundCase{"flac", "exact"}),
                         [](const auto& info) {
                             return std::string(info.param.extension) + "_" + info.param.mode;
                         });

TEST_F(CutSoundTest, SoundAloneSplitsIntoPiecesOfTheAskedLength) {
    const fs::path source = out.path() / "song.mp3";
    fs::copy_file(media->path() / "song.mp3", source);
    const std::string pattern = (out.path() / "song_分割_%3d.mp3").string();
    nlohmann::json job = {{"filepath", source.string()}, {"sec", "3"}, {"output", pattern}};
    testing::internal::CaptureStdout();
    api_gateway(env, "split_video", "S", job.dump());
    testing::internal::GetCapturedStdout();
    ASSERT_THAT(sink.message_args("error"), ::testing::IsEmpty());
    EXPECT_EQ(names_in(out.path()),
              (std::vector<std::string>{"song.mp3", "song_分割_000.mp3", "song_分割_001.mp3",
                                        "song_分割_002.mp3"}));
    TempDir work;
    const double lengths[] = {3, 3, 2};
    for (int k = 0; k < 3; ++k) {
        const fs::path piece = out.path() / ("song_分割_00" + std::to_string(k) + ".mp3");
        Clock clock = read_clock(piece, work.path(), true, false);
        EXPECT_NEAR(heard_seconds(piece), lengths[k], 0.001) << piece;
        EXPECT_EQ(sound_second(clock, 0.5), 3 * k) << piece;
    }
}

// A transport stream with a key frame every 15 s, its clock's seconds
// counted modulo 8: decoding from a seek 10 s before a cut at 14.5 s begins
// at the key frame at 15 s, after the pictures the proof compares, so the
// proof reads the source again from its start.
TEST_F(CutSyncProofTest, AGroupLongerThanTheProofsLeadIsReadInFull) {
    const fs::path source = out.path() / "long.ts";
    CapturedRun made = run_captured(
        "ffmpeg",
        {"-hide_banner",
         "-loglevel",
         "error",
         "-y",
         "-f",
         "lavfi",
         "-i",
         "color=c=black:s=96x64:r=25:d=30,geq=lum='16+mod(floor(T)\\,8)*28':cb=128:cr=128",
         "-f",
         "lavfi",
         "-i",
         "aevalsrc='0.5*sin(2*PI*(400+200*mod(floor(t)\\,8))*t)':s=44100:d=30",
         "-c:v",
         "libx264",
         "-preset",
         "veryfast",
         "-g",
         "375",
         "-keyint_min",
         "375",
         "-sc_threshold",
         "0",
         "-bf",
         "2",
         "-c:a",
         "aac",
         "-output_ts_offset",
         "10",
         source.string()});
    ASSERT_EQ(made.exit_status, 0) << made.err;
    const fs::path output = out.path() / "cut.ts";
    cut(source.string(), 14.5, 16.5, "exact", output.string());
    ASSERT_THAT(sink.message_args("error"), ::testing::IsEmpty());
    TempDir work;
    Clock clock = read_clock(output, work.path());
    ASSERT_FALSE(clock.pictures.empty());
    const double first = clock.pictures.front().first;
    for (double r : {0.2, 0.7, 1.2, 1.7}) {
        const int second = static_cast<int>(std::floor(14.5 + r)) % 8;
        EXPECT_EQ(picture_second(clock, first + r), second) << r << " s in";
        EXPECT_EQ(sound_second(clock, first + r), second) << r << " s in";
    }
}
