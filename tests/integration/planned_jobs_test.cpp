// What a change job checks before the tool starts, through the real program
// and the real tool: the file is still the one its arguments were worked out
// for, a watermark picture is one the tool can hold, and a text watermark's
// file lives exactly as long as its job.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "command_line_runner.h"
#include "gateway/api_gateway.h"
#include "media_fixtures.h"
#include "platform/private_file.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

namespace {

// A silent test-pattern clip of one second at the given size.
void make_sized_clip(const fs::path& path, const std::string& size) {
    CapturedRun run =
        run_captured("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                "testsrc=size=" + size + ":rate=10:duration=1", "-c:v", "libx264",
                                "-preset", "ultrafast", "-pix_fmt", "yuv420p", path.string()});
    ASSERT_EQ(run.exit_status, 0) << run.err;
}

// The first bytes of a PNG of the given size: a valid signature and header
// chunk and nothing else, so nothing could be decoded from it.
std::string png_header(uint32_t width, uint32_t height) {
    auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(width) + be32(height) +
           std::string("\x08\x02\x00\x00\x00", 5) + be32(0);
}

// The overlay arguments the change page builds for a picture at the given
// point (see web/src/lib/change.js).
nlohmann::json overlay_args(const std::string& in, const std::string& logo, int x, int y,
                            const std::string& out) {
    return {"-hide_banner",
            "-y",
            "-i",
            in,
            "-i",
            logo,
            "-filter_complex",
            "[1]format=rgba,colorchannelmixer=aa=0.3[logo];[0][logo]overlay=" + std::to_string(x) +
                ":" + std::to_string(y),
            "-c:a",
            "copy",
            "-progress",
            "pipe:1",
            out};
}

class PlannedJobs : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::string(VIDEOTOOLS_BINARY).empty()) GTEST_SKIP() << "built without the program";
        setenv("TMPDIR", tmp.path().c_str(), 1);
    }
    void TearDown() override { unsetenv("TMPDIR"); }

    std::string at(const std::string& name) const { return (media.path() / name).string(); }

    // One gateway call through the program's command-line mode: its output lines.
    std::vector<std::string> call(const std::string& name, const std::string& args,
                                  const std::string& extadata = "") {
        return run_program(work.path(), home.path(), {"--call", name, args, extadata}).lines;
    }
    static std::string joined(const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& line : lines) text += line + "\n";
        return text;
    }
    // The facts describe_media gives for one file.
    nlohmann::json facts_of(const std::string& path) {
        auto lines = call("describe_media", nlohmann::json::array({path}).dump());
        EXPECT_FALSE(lines.empty());
        if (lines.empty()) return nullptr;
        auto list = decode_payload(lines.back())["obj"];
        return list.at(0).value("facts", nlohmann::json());
    }
    std::vector<std::string> names_in_media() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(media.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir media;
    TempDir work;  // the program's working folder, where its log goes
    TempDir tmp;
    TempConfigHome home;
};

}  // namespace

// The page read a 640×360 video and placed the picture at its lower right
// corner; the file was then replaced by a 160×120 one. Run as planned, the
// watermark would land outside the picture and the job would say it succeeded.
TEST_F(PlannedJobs, AFileReplacedSinceItsFactsWereReadIsRefusedAndMakesNothing) {
    make_sized_clip(at("clip.mp4"), "640x360");
    make_picture(at("logo.png"), 40, 20);
    auto facts = facts_of(at("clip.mp4"));
    ASSERT_TRUE(facts.is_object());
    ASSERT_EQ(facts["video"]["width"], 640);
    std::string stamp = facts.value("stamp", "");
    ASSERT_FALSE(stamp.empty());

    make_sized_clip(at("smaller.mp4"), "160x120");
    fs::rename(at("smaller.mp4"), at("clip.mp4"));
    std::string out = at("clip_加图片水印.mp4");
    nlohmann::json job{{"args", overlay_args(at("clip.mp4"), at("logo.png"), 590, 330, out)},
                       {"planned", {{{"path", at("clip.mp4")}, {"stamp", stamp}}}}};
    std::string text = joined(call("run_ffmpeg", "T", job.dump()));
    EXPECT_THAT(text, HasSubstr("文件在加入后已改变，请重新添加"));
    EXPECT_THAT(text, Not(HasSubstr("successful")));
    EXPECT_EQ(names_in_media(), (std::vector<std::string>{"clip.mp4", "logo.png"}));

    // Read again, the file is planned for what it is now and the job runs.
    auto fresh = facts_of(at("clip.mp4"));
    ASSERT_EQ(fresh["video"]["width"], 160);
    job = {{"args", overlay_args(at("clip.mp4"), at("logo.png"), 110, 90, out)},
           {"planned", {{{"path", at("clip.mp4")}, {"stamp", fresh.value("stamp", "")}}}}};
    text = joined(call("run_ffmpeg", "T", job.dump()));
    EXPECT_THAT(text, HasSubstr("successful"));
    EXPECT_TRUE(fs::exists(out));
}

// The verb plans with the facts it reads and the stamp they came with.
TEST_F(PlannedJobs, TheWatermarkVerbRunsOnAnUnchangedFile) {
    make_sized_clip(at("clip.mp4"), "160x120");
    make_picture(at("logo.png"), 40, 20);
    auto out = run_program(
        media.path(), home.path(),
        {"watermark", "clip.mp4", "--image", "logo.png", "--position", "right_bottom", "--json"});
    EXPECT_EQ(out.status, 0) << joined(out.lines);
    EXPECT_TRUE(fs::exists(at("clip_加图片水印.mp4")));
}

TEST_F(PlannedJobs, APictureTooLargeOrUnreadableIsRefusedBeforeTheRun) {
    make_sized_clip(at("clip.mp4"), "160x120");
    write_text(at("header-only.png"), png_header(16000, 16000));
    make_picture(at("wide.png"), 8200, 8);
    write_text(at("broken.png"), png_header(40, 20) + "no pixels here");
    make_picture(at("fits.png"), 40, 20);
    struct Case {
        std::string picture;
        std::string said;
    };
    const Case cases[] = {
        {"header-only.png", "水印图片过大（16000×16000），最大 8192×8192"},
        {"wide.png", "水印图片过大（8200×8），最大 8192×8192"},
        {"broken.png", "水印图片无法读取"},
        {"fits.png", "successful"},
    };
    for (const auto& c : cases) {
        std::string out = at("clip_加图片水印.mp4");
        std::string text = joined(call(
            "run_ffmpeg", "T", overlay_args(at("clip.mp4"), at(c.picture), 10, 10, out).dump()));
        EXPECT_THAT(text, HasSubstr(c.said)) << c.picture;
        EXPECT_EQ(fs::exists(out), c.said == "successful") << c.picture;
        fs::remove(out);
    }
}

// Describing a picture makes the tool decode it whole: one past the bound is
// told by its header and never handed to the tool.
TEST_F(PlannedJobs, APicturePastTheBoundIsNotDescribed) {
    write_text(at("header-only.png"), png_header(16000, 16000));
    make_picture(at("fits.png"), 40, 20);
    auto lines = call("describe_media",
                      nlohmann::json::array({at("header-only.png"), at("fits.png")}).dump());
    ASSERT_FALSE(lines.empty());
    auto list = decode_payload(lines.back())["obj"];
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].value("error", ""),
              "水印图片过大（16000×16000），最大 8192×8192，请先缩小图片");
    EXPECT_FALSE(list[0].contains("facts"));
    EXPECT_EQ(list[1]["facts"]["video"]["width"], 40);
}

// The verb refuses a real picture past the bound, and says why.
TEST_F(PlannedJobs, TheWatermarkVerbRefusesAPicturePastTheBound) {
    make_sized_clip(at("clip.mp4"), "160x120");
    make_picture(at("wide.png"), 8200, 8);
    auto out = run_program(media.path(), home.path(),
                           {"watermark", "clip.mp4", "--image", "wide.png", "--json"});
    EXPECT_EQ(out.status, 1);
    EXPECT_THAT(joined(out.lines), HasSubstr("最大 8192×8192"));
    EXPECT_FALSE(fs::exists(at("clip_加图片水印.mp4")));
}

// A long batch's text file grows old while its jobs run: another instance
// starting and writing its own leaves it, the job reads it, and its end
// removes it. A killed program's file goes at the next start.
TEST_F(PlannedJobs, ATextFileBelongsToItsJobAloneAndAKilledProgramsGoesAtTheNextStart) {
    make_sized_clip(at("clip.mp4"), "160x120");
    RecordingSink sink;
    ScriptedDialogs dialogs;
    GatewayEnv env{sink, dialogs};
    std::string text_file = decode_obj(api_gateway(env, "watermark_text", "水印 a:b", "job-1"));
    ASSERT_TRUE(fs::exists(text_file));
    fs::last_write_time(text_file, fs::file_time_type::clock::now() - std::chrono::hours(2));

    auto other = call("watermark_text", "another instance's");
    ASSERT_FALSE(other.empty());
    std::string others_file = decode_obj(other.back());
    EXPECT_THAT(others_file, HasSubstr("/.vt-"));
    EXPECT_FALSE(fs::exists(others_file)) << "the other instance's own file ends with it";
    ASSERT_TRUE(fs::exists(text_file));

    std::string out = at("clip_加文字水印.mp4");
    nlohmann::json args{"-hide_banner",
                        "-y",
                        "-i",
                        at("clip.mp4"),
                        "-vf",
                        "drawtext=textfile=" + text_file + ":expansion=none:fontsize=12:x=2:y=2",
                        "-c:a",
                        "copy",
                        out};
    std::string reply = api_gateway(env, "run_ffmpeg", "job-1", args.dump());
    bool succeeded = false;
    for (const auto& progress : sink.message_args("FFmpegProgress"))
        succeeded = succeeded || progress.starts_with("job-1:::successful,");
    EXPECT_TRUE(succeeded) << reply;
    EXPECT_TRUE(fs::exists(out));
    EXPECT_FALSE(fs::exists(text_file));

    // A program killed while its file exists: the child ends without
    // running a destructor, as a kill would leave it.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto file = write_private_work_file(".watermark.txt", "left behind");
        std::string path = file ? file->path() : "";
        [[maybe_unused]] ssize_t written = write(ready[1], path.data(), path.size());
        _exit(0);
    }
    close(ready[1]);
    std::string left;
    char buffer[512];
    for (ssize_t n; (n = read(ready[0], buffer, sizeof buffer)) > 0;) left.append(buffer, n);
    close(ready[0]);
    waitpid(child, nullptr, 0);
    ASSERT_FALSE(left.empty());
    EXPECT_TRUE(fs::exists(left));
    run_program(work.path(), home.path(), {"--call", "getgpustatus"});
    EXPECT_FALSE(fs::exists(left));
}

// The verb writes one text file for all its jobs; it goes when the batch ends.
TEST_F(PlannedJobs, TheTextWatermarkVerbLeavesNoTextFile) {
    make_sized_clip(at("a.mp4"), "160x120");
    make_sized_clip(at("b.mp4"), "160x120");
    auto out = run_program(media.path(), home.path(),
                           {"watermark", "a.mp4", "b.mp4", "--text", "水印", "--json"});
    EXPECT_EQ(out.status, 0) << joined(out.lines);
    EXPECT_TRUE(fs::exists(at("a_加文字水印.mp4")));
    EXPECT_TRUE(fs::exists(at("b_加文字水印.mp4")));
    fs::path texts = tmp.path() / ("videotools-" + std::to_string(getuid()));
    ASSERT_TRUE(fs::exists(texts));
    EXPECT_TRUE(fs::is_empty(texts));
}
