// Conversions of files shaped like users' own, through the real program's
// verb: each result, read back by ffprobe, must hold every stream its target
// can hold, as the plan written out below says; and a result short of what its
// job planned is refused instead of named.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "command_line_runner.h"
#include "media_fixtures.h"
#include "probed_streams.h"
#include "test_support.h"

using probed::Held;
using probed::held_streams;
using probed::probe;
using ::testing::HasSubstr;

namespace {

// What a result must be: its streams in order (data streams aside: MP4 adds
// one of its own for chapter titles), chapters, the first picture's rotation
// and the size it is shown at, and whether it keeps the creation time.
struct Planned {
    const char* source;
    const char* target;
    std::vector<Held> streams;
    size_t chapters = 0;
    int rotation = 0;
    int shown_width = 0;
    int shown_height = 0;
    bool creation_time = false;
};

const Held kFilmPicture{"video", "h264", ""};

const Planned kPlans[] = {
    {"film.mkv",
     "mp4",
     {kFilmPicture,
      {"audio", "aac", "chi"},
      {"audio", "aac", "eng"},
      {"subtitle", "mov_text", "chi"},
      {"subtitle", "mov_text", "eng"}},
     3,
     0,
     64,
     48},
    {"film.mkv",
     "mov",
     {kFilmPicture,
      {"audio", "aac", "chi"},
      {"audio", "aac", "eng"},
      {"subtitle", "mov_text", "chi"},
      {"subtitle", "mov_text", "eng"}},
     3,
     0,
     64,
     48},
    {"film.mkv",
     "mkv",
     {kFilmPicture,
      {"audio", "aac", "chi"},
      {"audio", "aac", "eng"},
      {"subtitle", "subrip", "chi"},
      {"subtitle", "ass", "eng"},
      {"attachment", "ttf", ""}},
     3,
     0,
     64,
     48},
    {"film.mkv",
     "ts",
     {kFilmPicture, {"audio", "aac", "chi"}, {"audio", "aac", "eng"}},
     0,
     0,
     64,
     48},
    // FLV holds one sound track: the default one.
    {"film.mkv", "flv", {kFilmPicture, {"audio", "aac", ""}}, 0, 0, 64, 48},
    {"film.mkv",
     "wmv",
     {{"video", "wmv2", ""}, {"audio", "wmav2", "chi"}, {"audio", "wmav2", "eng"}},
     3,
     0,
     64,
     48},
    {"film.mkv",
     "m4a",
     {{"audio", "aac", "chi"},
      {"audio", "aac", "eng"},
      {"subtitle", "mov_text", "chi"},
      {"subtitle", "mov_text", "eng"}},
     3},
    {"film.mkv", "mp3", {{"audio", "mp3", ""}}, 3},
    // The rotation stays where the display matrix is stored; elsewhere the
    // picture is turned upright, shown the same way.
    {"phone.mp4",
     "mp4",
     {{"video", "h264", ""}, {"audio", "aac", ""}, {"subtitle", "mov_text", "eng"}},
     0,
     -90,
     48,
     64,
     true},
    {"phone.mp4",
     "mov",
     {{"video", "h264", ""}, {"audio", "aac", ""}, {"subtitle", "mov_text", "eng"}},
     0,
     -90,
     48,
     64,
     true},
    {"phone.mp4",
     "mkv",
     {{"video", "h264", ""}, {"audio", "aac", ""}, {"subtitle", "subrip", "eng"}},
     0,
     0,
     48,
     64,
     true},
    {"phone.mp4", "ts", {{"video", "h264", ""}, {"audio", "aac", ""}}, 0, 0, 48, 64},
    {"phone.mp4", "flv", {{"video", "h264", ""}, {"audio", "aac", ""}}, 0, 0, 48, 64, true},
    {"phone.mp4", "wmv", {{"video", "wmv2", ""}, {"audio", "wmav2", ""}}, 0, 0, 48, 64},
    {"phone.mp4", "m4a", {{"audio", "aac", ""}, {"subtitle", "mov_text", "eng"}}, 0, 0, 0, 0, true},
    {"phone.mp4", "mp3", {{"audio", "mp3", ""}}, 0, 0, 0, 0, true},
    // The cover stays a cover where the target holds one, never a picture track.
    {"song.mp3", "mp4", {{"audio", "mp3", ""}, {"cover", "png", ""}}},
    {"song.mp3", "mov", {{"audio", "mp3", ""}}},
    {"song.mp3", "mkv", {{"audio", "mp3", ""}}},
    {"song.mp3", "ts", {{"audio", "mp3", ""}}},
    {"song.mp3", "flv", {{"audio", "mp3", ""}}},
    {"song.mp3", "wmv", {{"audio", "wmav2", ""}}},
    {"song.mp3", "m4a", {{"audio", "aac", ""}, {"cover", "png", ""}}},
    {"song.mp3", "mp3", {{"audio", "mp3", ""}, {"cover", "png", ""}}},
};

// The first moving picture's rotation from its display matrix.
int rotation_of(const nlohmann::json& picture) {
    for (const auto& side : picture.value("side_data_list", nlohmann::json::array()))
        if (side.contains("rotation")) return side["rotation"].get<int>();
    return 0;
}

class ConversionStreams : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        sources_ = new TempDir();
        make_film_mkv(sources_->path() / "film.mkv");
        make_phone_mp4(sources_->path() / "phone.mp4");
        make_song_mp3(sources_->path() / "song.mp3");
    }
    static void TearDownTestSuite() {
        delete sources_;
        sources_ = nullptr;
    }
    void SetUp() override {
        if (std::string(VIDEOTOOLS_BINARY).empty()) GTEST_SKIP() << "built without the program";
    }
    static TempDir* sources_;
    TempDir work;
    TempDir config;
};

TempDir* ConversionStreams::sources_ = nullptr;

}  // namespace

TEST_F(ConversionStreams, EveryResultHoldsEveryStreamItsTargetCanHold) {
    for (const Planned& plan : kPlans) {
        SCOPED_TRACE(std::string(plan.source) + " to " + plan.target);
        const auto source = work.path() / plan.source;
        std::filesystem::copy_file(sources_->path() / plan.source, source,
                                   std::filesystem::copy_options::overwrite_existing);
        auto out = run_program(work.path(), config.path(),
                               {"convert", source.string(), "--to", plan.target, "--json"});
        // A failed case is told and the table goes on.
        EXPECT_EQ(out.status, 0) << ::testing::PrintToString(out.lines);
        std::string output;
        for (const auto& line : out.lines) {
            auto event = nlohmann::json::parse(line, nullptr, false);
            if (event.value("event", "") == "done") output = event["outputs"][0];
        }
        EXPECT_FALSE(output.empty()) << ::testing::PrintToString(out.lines);
        if (output.empty()) continue;
        auto probed = probe(output);
        EXPECT_EQ(held_streams(probed), plan.streams);
        EXPECT_EQ(probed["chapters"].size(), plan.chapters);
        auto tags = probed["format"].value("tags", nlohmann::json::object());
        EXPECT_EQ(tags.contains("creation_time"), plan.creation_time) << tags.dump();
        for (const auto& stream : probed["streams"]) {
            if (stream.value("codec_type", "") != "video" ||
                stream["disposition"].value("attached_pic", 0) == 1)
                continue;
            int rotation = rotation_of(stream);
            EXPECT_EQ(rotation, plan.rotation);
            bool quarter = std::abs(rotation) % 180 == 90;
            int width = stream["width"], height = stream["height"];
            EXPECT_EQ(quarter ? height : width, plan.shown_width);
            EXPECT_EQ(quarter ? width : height, plan.shown_height);
            break;
        }
        // Dispositions come along: the Chinese track stays the default, the
        // English subtitle forced.
        if (std::string(plan.source) == "film.mkv" &&
            (std::string(plan.target) == "mkv" || std::string(plan.target) == "mp4")) {
            const auto& streams = probed["streams"];
            EXPECT_EQ(streams[1]["disposition"].value("default", 0), 1);
            EXPECT_EQ(streams[2]["disposition"].value("default", 0), 0);
            EXPECT_EQ(streams[4]["disposition"].value("forced", 0), 1);
        }
        // The container's title and the chapters' own titles come along.
        if (std::string(plan.source) == "film.mkv" && plan.chapters > 0) {
            EXPECT_EQ(probed["chapters"][1]["tags"].value("title", ""), "第2章");
            EXPECT_EQ(tags.value("title", ""), "Film Title");
        }
        std::filesystem::remove(output);
    }
}

// A job whose result lacks what it planned (the plan keeps the subtitle and
// the rotation, the arguments drop the one and copy into a format that
// cannot store the other) fails with the reason, and leaves nothing behind.
TEST_F(ConversionStreams, AResultShortOfItsPlanIsRefused) {
    const auto phone = work.path() / "phone.mp4";
    std::filesystem::copy_file(sources_->path() / "phone.mp4", phone);
    const nlohmann::json picture = {{"kind", "video"}, {"codec", "h264"}, {"language", ""},
                                    {"rotation", -90}, {"width", 48},     {"height", 64}};
    const nlohmann::json sound = {{"kind", "audio"}, {"codec", "aac"}, {"language", ""}};
    const nlohmann::json subtitle = {
        {"kind", "subtitle"}, {"codec", "mov_text"}, {"language", "eng"}};
    struct Case {
        const char* name;
        std::vector<std::string> maps;
        const char* output;
        nlohmann::json streams;
        const char* reason;  // empty: the result is what was planned
    } cases[] = {
        {"all of it", {"0:0", "0:1", "0:2"}, "whole.mov", {picture, sound, subtitle}, ""},
        {"the subtitle left out",
         {"0:0", "0:1"},
         "lost.mov",
         {picture, sound, subtitle},
         "结果只有 0 条字幕，应有 1 条"},
        {"the rotation lost in MKV",
         {"0:0", "0:1"},
         "sideways.mkv",
         {picture, sound},
         "结果的第 1 路画面旋转为 0 度，应为 -90 度"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-hide_banner", "-y", "-i", phone.string()};
        for (const auto& map : c.maps) args.insert(args.end(), {"-map", map});
        args.insert(args.end(),
                    {"-c", "copy", "-progress", "pipe:1", (work.path() / c.output).string()});
        nlohmann::json job = {{"args", args},
                              {"expect", {{"streams", c.streams}, {"chapters", 0}}}};
        auto out =
            run_program(work.path(), config.path(), {"--call", "run_ffmpeg", "T", job.dump()});
        ASSERT_EQ(out.status, 0);
        std::string events;
        for (const auto& line : out.lines) events += line + "\n";
        if (std::string(c.reason).empty()) {
            EXPECT_THAT(events, HasSubstr(":::successful,"));
            EXPECT_TRUE(std::filesystem::exists(work.path() / c.output));
            continue;
        }
        EXPECT_THAT(events, HasSubstr(std::string("结果未通过检查，已删除：") + c.reason));
        EXPECT_THAT(events, ::testing::Not(HasSubstr(":::successful,")));
        EXPECT_FALSE(std::filesystem::exists(work.path() / c.output));
        // No work file is left beside it either.
        for (const auto& name : names_in(work.path()))
            EXPECT_THAT(name, ::testing::Not(HasSubstr(".part."))) << name;
    }
}
