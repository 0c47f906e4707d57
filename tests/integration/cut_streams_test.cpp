// Cuts and splits of files shaped like users' own, through the real
// program's verbs: each result, read back by ffprobe field by field, keeps
// every stream of its source that its format holds (sound tracks with their
// languages, subtitles cut to the range, attachments), only the chapters
// within it counted from its start, and the container's tags; fast splits
// lose no picture at their joints and make no piece of a sound's rest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "command_line_runner.h"
#include "media/cut/exact_cut.h"
#include "media_fixtures.h"
#include "probed_streams.h"
#include "test_support.h"

using probed::Held;
using probed::held_streams;
using probed::probe;
using ::testing::HasSubstr;

namespace {

// A chapter of a result: its title and where it starts, in seconds.
struct Chapter {
    std::string title;
    double start = 0;
};

// What each piece of a job must be.
struct Expected {
    const char* source;
    const char* job;
    std::vector<std::string> options;  // the verb and its options after the file
    std::vector<Held> streams;
    std::vector<std::vector<Chapter>> chapters;  // per piece; their count is the pieces'
    bool creation_time = true;
};

const std::vector<Held> kFilmStreams = {{"video", "h264", ""},      {"audio", "aac", "chi"},
                                        {"audio", "aac", "eng"},    {"subtitle", "subrip", "chi"},
                                        {"subtitle", "ass", "eng"}, {"attachment", "ttf", ""}};
const std::vector<Held> kPhoneStreams = {
    {"video", "h264", ""}, {"audio", "aac", ""}, {"subtitle", "mov_text", "eng"}};

// The film lasts 3 s with a key frame each second and chapters 第1章, 第2章
// and 第3章 a second each.
const Expected kCases[] = {
    {"film.mkv",
     "exact cut",
     {"cut", "--from", "0.5", "--to", "2.5", "--exact"},
     kFilmStreams,
     {{{"第1章", 0}, {"第2章", 0.5}, {"第3章", 1.5}}}},
    // A fast cut starts at the key frame at 1 s.
    {"film.mkv",
     "fast cut",
     {"cut", "--from", "1.2", "--to", "2.6", "--fast"},
     kFilmStreams,
     {{{"第2章", 0}, {"第3章", 1}}}},
    {"film.mkv",
     "exact split",
     {"split", "--every", "1s", "--exact"},
     kFilmStreams,
     {{{"第1章", 0}}, {{"第2章", 0}}, {{"第3章", 0}}}},
    // The segment muxer gives its pieces no chapters of their own, nor the
    // container's tags.
    {"film.mkv",
     "fast split",
     {"split", "--every", "1s", "--fast"},
     kFilmStreams,
     {{}, {}, {}},
     false},
    {"phone.mp4",
     "exact cut",
     {"cut", "--from", "0.5", "--to", "1.5", "--exact"},
     kPhoneStreams,
     {{}}},
    {"phone.mp4", "exact split", {"split", "--every", "1s", "--exact"}, kPhoneStreams, {{}, {}}},
    // Its only key frame is the first: a fast split leaves it whole, turned
    // as it was.
    {"phone.mp4", "fast split", {"split", "--every", "1s", "--fast"}, kPhoneStreams, {{}}, false},
};

// The times (seconds) of a file's subtitle cues.
std::vector<double> cue_times(const std::string& path) {
    CapturedRun run =
        run_captured("ffprobe", {"-v", "error", "-select_streams", "s", "-show_entries",
                                 "packet=pts_time", "-of", "json", path});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    std::vector<double> times;
    auto json = nlohmann::json::parse(run.out, nullptr, false);
    for (const auto& packet : json.value("packets", nlohmann::json::array()))
        times.push_back(std::stod(packet.value("pts_time", "0")));
    return times;
}

// Pictures in a file, counted by decoding it.
int64_t decoded_picture_count(const std::string& path) {
    CapturedRun run =
        run_captured("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0",
                                 "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    return std::atoll(run.out.c_str());
}

// The outputs of the job's "done" event, or the reason of its "failed" one.
struct Outcome {
    std::vector<std::string> outputs;
    std::string reason;
};

Outcome outcome_of(const ProcessOutput& out) {
    Outcome outcome;
    for (const auto& line : out.lines) {
        auto event = nlohmann::json::parse(line, nullptr, false);
        if (event.value("event", "") == "done")
            outcome.outputs = event["outputs"].get<std::vector<std::string>>();
        if (event.value("event", "") == "failed") outcome.reason = event.value("reason", "");
    }
    return outcome;
}

class CutStreams : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        sources_ = new TempDir();
        make_film_mkv(sources_->path() / "film.mkv",
                      {"-g", "25", "-metadata", "creation_time=2024-05-01T10:00:00Z"});
        make_phone_mp4(sources_->path() / "phone.mp4");
    }
    static void TearDownTestSuite() {
        delete sources_;
        sources_ = nullptr;
    }
    void SetUp() override {
        if (std::string(VIDEOTOOLS_BINARY).empty()) GTEST_SKIP() << "built without the program";
    }

    // Runs a verb on a fresh copy of the source (made or shared) in the work folder.
    ProcessOutput run_on(const std::filesystem::path& source,
                         const std::vector<std::string>& options) {
        const auto copy = work.path() / source.filename();
        std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
        std::vector<std::string> args = {options[0], copy.string()};
        args.insert(args.end(), options.begin() + 1, options.end());
        args.push_back("--json");
        return run_program(work.path(), config.path(), args);
    }

    // Where a test makes a source of its own, beside the work folder's copies.
    std::filesystem::path own_source(const std::string& name) {
        std::filesystem::create_directories(work.path() / "sources");
        return work.path() / "sources" / name;
    }

    static TempDir* sources_;
    TempDir work;
    TempDir config;
};

TempDir* CutStreams::sources_ = nullptr;

}  // namespace

TEST_F(CutStreams, EveryPieceKeepsTheStreamsItsFormatHoldsAndTheChaptersWithinIt) {
    for (const Expected& c : kCases) {
        SCOPED_TRACE(std::string(c.source) + ", " + c.job);
        auto out = run_on(sources_->path() / c.source, c.options);
        EXPECT_EQ(out.status, 0) << ::testing::PrintToString(out.lines);
        Outcome outcome = outcome_of(out);
        EXPECT_EQ(outcome.outputs.size(), c.chapters.size()) << ::testing::PrintToString(out.lines);
        for (size_t k = 0; k < outcome.outputs.size() && k < c.chapters.size(); ++k) {
            const std::string& piece = outcome.outputs[k];
            SCOPED_TRACE(piece);
            auto probed = probe(piece);
            const bool all_held = held_streams(probed) == c.streams;
            EXPECT_EQ(held_streams(probed), c.streams);
            const double length = std::stod(probed["format"].value("duration", "0"));
            // Dispositions come along: the Chinese track stays the default,
            // the English subtitle forced.
            if (all_held && std::string(c.source) == "film.mkv") {
                const auto& streams = probed["streams"];
                EXPECT_EQ(streams[1]["disposition"].value("default", 0), 1);
                EXPECT_EQ(streams[2]["disposition"].value("default", 0), 0);
                EXPECT_EQ(streams[4]["disposition"].value("forced", 0), 1);
                EXPECT_EQ(streams[1].value("tags", nlohmann::json::object()).value("title", ""),
                          "国语");
                EXPECT_EQ(streams[5].value("tags", nlohmann::json::object()).value("filename", ""),
                          "font.ttf");
            }
            for (double cue : cue_times(piece)) {
                EXPECT_GE(cue, -0.001) << "a cue from before the piece";
                EXPECT_LT(cue, length) << "a cue from after the piece";
            }
            const auto& chapters = probed["chapters"];
            ASSERT_EQ(chapters.size(), c.chapters[k].size()) << chapters.dump();
            for (size_t n = 0; n < chapters.size(); ++n) {
                EXPECT_EQ(chapters[n]["tags"].value("title", ""), c.chapters[k][n].title);
                EXPECT_NEAR(std::stod(chapters[n].value("start_time", "-1")),
                            c.chapters[k][n].start, 0.05);
                EXPECT_LE(std::stod(chapters[n].value("end_time", "0")), length + 0.05);
            }
            auto tags = probed["format"].value("tags", nlohmann::json::object());
            EXPECT_EQ(tags.contains("creation_time"), c.creation_time) << tags.dump();
            if (c.creation_time)
                EXPECT_THAT(tags.value("creation_time", ""), HasSubstr("2024-05-01T10:00:00"));
        }
        for (const auto& piece : outcome.outputs) std::filesystem::remove(piece);
    }
}

// Cues are cut to the range and timed from its start: the film's second
// cue (1 s to 2 s) opens a cut from 0.5 s at 0.5 s, and the first, shown
// before the range began, is left out.
TEST_F(CutStreams, SubtitleCuesAreTimedFromTheCutsStart) {
    auto out =
        run_on(sources_->path() / "film.mkv", {"cut", "--from", "0.5", "--to", "2.5", "--exact"});
    Outcome outcome = outcome_of(out);
    ASSERT_EQ(outcome.outputs.size(), 1u) << ::testing::PrintToString(out.lines);
    auto cues = cue_times(outcome.outputs[0]);
    ASSERT_EQ(cues.size(), 1u) << ::testing::PrintToString(cues);
    EXPECT_NEAR(cues[0], 0.5, 0.05);
}

// A joint where the key frame's group leans on the one before would cost the
// pictures shown before it: the pieces break at the next key frame a copy can
// begin at, so every picture of the recording is in one of them.
TEST_F(CutStreams, AFastSplitOfABroadcastRecordingLosesNoPicture) {
    make_broadcast_ts(own_source("recording.ts"), 3, 4);
    auto out = run_on(own_source("recording.ts"), {"split", "--every", "3s", "--fast"});
    EXPECT_EQ(out.status, 0) << ::testing::PrintToString(out.lines);
    Outcome outcome = outcome_of(out);
    EXPECT_EQ(outcome.outputs.size(), 3u) << ::testing::PrintToString(out.lines);
    int64_t pictures = 0;
    for (const auto& piece : outcome.outputs) {
        EXPECT_EQ(held_streams(probe(piece)),
                  (std::vector<Held>{{"video", "mpeg2video", ""}, {"audio", "mp2", ""}}));
        pictures += decoded_picture_count(piece);
    }
    EXPECT_EQ(pictures, 300);
}

// Where no key frame is such a place, a fast split cannot keep every
// picture: it says so and makes nothing.
TEST_F(CutStreams, AFastSplitThatWouldLosePicturesIsRefused) {
    make_broadcast_ts(own_source("recording.ts"), 1, 6);
    auto out = run_on(own_source("recording.ts"), {"split", "--every", "2s", "--fast"});
    EXPECT_EQ(out.status, 1) << ::testing::PrintToString(out.lines);
    EXPECT_THAT(outcome_of(out).reason, HasSubstr("精确分割"));
    EXPECT_EQ(names_in(work.path()), (std::vector<std::string>{"recording.ts", "sources"}));
}

// A sound runs a little past its whole seconds (the encoder's padding): that
// rest goes with the last piece instead of making one of a few packets.
TEST_F(CutStreams, AFastSplitOfASongMakesNoPieceOfItsRest) {
    make_song_mp3(own_source("song.mp3"));
    auto out = run_on(own_source("song.mp3"), {"split", "--every", "1s", "--fast"});
    EXPECT_EQ(out.status, 0) << ::testing::PrintToString(out.lines);
    Outcome outcome = outcome_of(out);
    ASSERT_EQ(outcome.outputs.size(), 3u) << ::testing::PrintToString(out.lines);
    for (const auto& piece : outcome.outputs) {
        auto probed = probe(piece);
        EXPECT_EQ(held_streams(probed), (std::vector<Held>{{"audio", "mp3", ""}}));
        EXPECT_NEAR(std::stod(probed["format"].value("duration", "0")), 1, 0.1);
    }
}

// A join that left out a sound track (a tool that maps only the first) makes
// a result short of the plan: the cut fails with the reason and leaves nothing.
TEST_F(CutStreams, ACutThatLostASoundTrackIsRefused) {
    const auto film = work.path() / "film.mkv";
    std::filesystem::copy_file(sources_->path() / "film.mkv", film);
    const std::string tool_path = make_fake_tool(
        work.path() / "ffmpeg",
        "args=()\nfor a in \"$@\"; do [ \"$a\" = 1:a ] && a=1:a:0; args+=(\"$a\"); done\n"
        "exec " SYSTEM_FFMPEG " \"${args[@]}\"\n");
    Tool tool{tool_path, work.path().string(), nullptr};
    const std::string output = (work.path() / "cut.mkv").string();
    CutJob job{film.string(), output, 0.5, 2.5, CutMode::exact};
    auto result = cut_video(
        tool, "C", job, [](const std::string&) {}, nullptr);
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), HasSubstr("结果只有 1 条音轨，应有 2 条"));
    EXPECT_EQ(names_in(work.path()), (std::vector<std::string>{"ffmpeg", "film.mkv"}));
}

namespace {

// What a file's first picture stream stores: its size and the rotation of
// its display matrix (0 for none), as ffprobe reads them.
struct StoredPicture {
    int64_t width = 0;
    int64_t height = 0;
    double rotation = 0;
};

StoredPicture stored_picture(const std::string& path) {
    CapturedRun run = run_captured(
        "ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_streams", "-of", "json", path});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    auto json = nlohmann::json::parse(run.out, nullptr, false);
    StoredPicture picture;
    auto streams = json.value("streams", nlohmann::json::array());
    if (streams.empty()) return picture;
    picture.width = streams[0].value("width", 0);
    picture.height = streams[0].value("height", 0);
    for (const auto& side : streams[0].value("side_data_list", nlohmann::json::array()))
        if (side.contains("rotation") && side["rotation"].is_number())
            picture.rotation = side["rotation"].get<double>();
    return picture;
}

}  // namespace

// A phone's clip is stored landscape and shown portrait: every cut and split
// of it stores the same pictures with the same display matrix, so that it
// plays upright, and passes its proof.
TEST_F(CutStreams, EveryCutAndSplitOfATurnedClipKeepsItsTurn) {
    make_phone_mp4(own_source("phone.mp4"), {"-g", "25"});
    ASSERT_EQ(stored_picture(own_source("phone.mp4").string()).rotation, -90);
    const struct {
        const char* job;
        std::vector<std::string> options;
        size_t pieces;
    } cases[] = {
        {"exact cut", {"cut", "--from", "0.5", "--to", "1.5", "--exact"}, 1},
        // From the key frame at 1 s.
        {"fast cut", {"cut", "--from", "1.2", "--to", "1.9", "--fast"}, 1},
        {"exact split", {"split", "--every", "1s", "--exact"}, 2},
        {"fast split", {"split", "--every", "1s", "--fast"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.job);
        auto out = run_on(own_source("phone.mp4"), c.options);
        EXPECT_EQ(out.status, 0) << ::testing::PrintToString(out.lines);
        Outcome outcome = outcome_of(out);
        EXPECT_EQ(outcome.reason, "");
        EXPECT_EQ(outcome.outputs.size(), c.pieces) << ::testing::PrintToString(out.lines);
        for (const auto& piece : outcome.outputs) {
            SCOPED_TRACE(piece);
            StoredPicture picture = stored_picture(piece);
            EXPECT_EQ(picture.rotation, -90);
            EXPECT_EQ(picture.width, 64);
            EXPECT_EQ(picture.height, 48);
            EXPECT_GT(decoded_picture_count(piece), 0);
            std::filesystem::remove(piece);
        }
    }
}

// A join that left out the display matrix makes a result that would play
// sideways: the cut fails with the reason and leaves nothing.
TEST_F(CutStreams, ACutThatLostItsTurnIsRefused) {
    const auto phone = work.path() / "phone.mp4";
    make_phone_mp4(phone, {"-g", "25"});
    const std::string tool_path =
        make_fake_tool(work.path() / "ffmpeg",
                       "args=(); skip=0\n"
                       "for a in \"$@\"; do\n"
                       "  if [ $skip = 1 ]; then skip=0; continue; fi\n"
                       "  if [ \"$a\" = -metadata:s:v:0 ]; then skip=1; continue; fi\n"
                       "  args+=(\"$a\")\n"
                       "done\n"
                       "exec " SYSTEM_FFMPEG " \"${args[@]}\"\n");
    Tool tool{tool_path, work.path().string(), nullptr};
    const std::string output = (work.path() / "cut.mp4").string();
    CutJob job{phone.string(), output, 0.5, 1.5, CutMode::exact};
    auto result = cut_video(
        tool, "C", job, [](const std::string&) {}, nullptr);
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), HasSubstr("旋转为 0"));
    EXPECT_FALSE(std::filesystem::exists(output));
}

// A turned clip cut into a format that stores no turn (Matroska, with this
// tool) is re-encoded upright, whole, and its plan says so: it is stored
// portrait without a display matrix, plays the way up its source shows,
// and passes its check and proof (which compare it with the source as shown).
TEST_F(CutStreams, ATurnedClipCutIntoAFormatWithoutTurnsIsTurnedUpright) {
    const auto phone = own_source("phone.mp4");
    make_phone_mp4(phone, {"-g", "25"});
    Tool tool{SYSTEM_FFMPEG, work.path().string(), nullptr};
    for (CutMode mode : {CutMode::exact, CutMode::fast}) {
        SCOPED_TRACE(mode == CutMode::exact ? "exact" : "fast");
        const std::string output = (work.path() / "cut.mkv").string();
        CutJob job{phone.string(), output, 0.5, 1.5, mode};
        auto result = cut_video(
            tool, "C", job, [](const std::string&) {}, nullptr);
        ASSERT_TRUE(result) << result.error() << " " << result.detail();
        EXPECT_TRUE(result->plan.upright);
        EXPECT_TRUE(result->plan.whole_encode);
        StoredPicture picture = stored_picture(result->path);
        EXPECT_EQ(picture.rotation, 0);
        EXPECT_EQ(picture.width, 48);
        EXPECT_EQ(picture.height, 64);
        EXPECT_NEAR(static_cast<double>(decoded_picture_count(result->path)), result->length * 25,
                    1);
        std::filesystem::remove(result->path);
    }
    const std::string pattern = (work.path() / "piece_%3d.mkv").string();
    auto split = split_video_exact(
        tool, "S", phone.string(), pattern, 1, [](const std::string&) {}, nullptr);
    ASSERT_TRUE(split) << split.error() << " " << split.detail();
    ASSERT_EQ(split->pieces.size(), 2u);
    for (const auto& piece : split->pieces) {
        StoredPicture picture = stored_picture(piece.path);
        EXPECT_EQ(picture.rotation, 0);
        EXPECT_EQ(picture.width, 48);
        EXPECT_EQ(picture.height, 64);
    }
}
