#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "gateway/api_gateway.h"
#include "media/ffmpeg.h"
#include "media_fixtures.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace fs = std::filesystem;

// Collects the progress texts of one run.
struct Messages {
    std::mutex mutex;
    std::vector<std::string> texts;
    ProgressCallback callback() {
        return [this](const std::string& text) {
            std::lock_guard lock(mutex);
            texts.push_back(text);
        };
    }
};

class RunnerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder = new TempDir;
        make_clip(folder->path() / "in.mp4", "3");
    }
    static void TearDownTestSuite() { delete folder; }
    static std::string input() { return (folder->path() / "in.mp4").string(); }
    static TempDir* folder;

    TempDir out;
    TempConfigHome home;
    RecordingSink sink;
    ScriptedDialogs dialogs;
    GatewayEnv env{sink, dialogs};
};
TempDir* RunnerTest::folder = nullptr;

TEST_F(RunnerTest, ReportsProgressAgainstTheTotalAndQuotesTheOutputPath) {
    struct Case {
        std::string name;
        std::string reported;  // the path as the success text writes it
    } cases[] = {{"a b.mp4", "a b.mp4"}, {"a\\b.mp4", "a\\\\b.mp4"}};
    for (const auto& c : cases) {
        std::string output = (out.path() / c.name).string();
        Messages messages;
        auto run = run_ffmpeg("ABC", {"-hide_banner", "-y", "-i", input(), "-c", "copy", output},
                              messages.callback());
        ASSERT_TRUE(run.ok()) << run.error();
        ASSERT_FALSE(messages.texts.empty());
        EXPECT_EQ(messages.texts.back(),
                  "ABC:::successful," + out.path().string() + "/" + c.reported);
        for (size_t i = 0; i + 1 < messages.texts.size(); ++i)
            EXPECT_TRUE(std::regex_match(messages.texts[i], std::regex("ABC:::[1-9][0-9]*,3")))
                << messages.texts[i];
        EXPECT_TRUE(fs::exists(output));
    }
}

TEST_F(RunnerTest, NeverOverwritesAnExistingOutput) {
    std::string output = (out.path() / "result.mp4").string();
    write_text(output, "keep me");
    for (const char* expected : {"result (2).mp4", "result (3).mp4"}) {
        Messages messages;
        ASSERT_TRUE(
            run_ffmpeg("T", {"-y", "-i", input(), "-c", "copy", output}, messages.callback()));
        EXPECT_EQ(messages.texts.back(), "T:::successful," + (out.path() / expected).string());
        EXPECT_TRUE(fs::exists(out.path() / expected));
    }
    EXPECT_EQ(read_text(output), "keep me");
}

TEST_F(RunnerTest, LeavesASegmentPatternAlone) {
    std::string pattern = (out.path() / "part_%3d.mp4").string();
    Messages messages;
    ASSERT_TRUE(run_ffmpeg("S",
                           {"-y", "-i", input(), "-c", "copy", "-f", "segment", "-segment_time",
                            "1", "-reset_timestamps", "1", pattern},
                           messages.callback()));
    EXPECT_EQ(messages.texts.back(), "S:::successful," + pattern);
    EXPECT_TRUE(fs::exists(out.path() / "part_000.mp4"));
}

TEST_F(RunnerTest, CommandPostsProgressThenRepliesAfterTheRun) {
    std::string output = (out.path() / "copy.mp4").string();
    nlohmann::json args = {"-y", "-i", input(), "-c", "copy", output};
    std::string reply = api_gateway(env, "run_ffmpeg", "ABC", args.dump());
    EXPECT_EQ(reply, R"({"code":0,"message":"success","data":null})");
    EXPECT_TRUE(fs::exists(output)) << "the reply comes after the run";
    auto events = sink.events();
    ASSERT_FALSE(events.empty());
    for (const auto& event : events) {
        EXPECT_EQ(event.name, "message");
        auto record = event.json();
        EXPECT_EQ(record.begin().key(), "obj");
        EXPECT_EQ(record["obj"], "FFmpegProgress");
        EXPECT_EQ(record["data"], "正在处理程序");
    }
    EXPECT_EQ(events.back().json()["args"], "ABC:::successful," + output);
}

TEST_F(RunnerTest, CommandReportsFailuresAsErrorNotices) {
    const std::string tool = "\"" + get_ffmpeg() + "\"";
    struct Case {
        const char* name;
        std::string extadata;
        std::string message;
    } cases[] = {
        {"failing job", nlohmann::json({"-i", "/no/such/input.mp4", "-y", "/tmp/x.mp4"}).dump(),
         "\"ffmpeg command failed\""},
        {"empty list", "[]", "\"No arguments provided\""},
        {"not a list", "{\"a\":1}", ""},
    };
    for (const auto& c : cases) {
        RecordingSink sink;
        GatewayEnv env{sink, dialogs};
        std::string reply = api_gateway(env, "run_ffmpeg", "ABC", c.extadata);
        EXPECT_EQ(reply, R"({"code":0,"message":"success","data":null})") << c.name;
        EXPECT_THAT(sink.message_args("FFmpegProgress"), IsEmpty()) << c.name;
        auto errors = sink.message_args("error");
        ASSERT_EQ(errors.size(), 1u) << c.name;
        EXPECT_THAT(errors[0], ::testing::StartsWith("处理出错了，请检查:" + tool + " \""));
        if (!c.message.empty())
            EXPECT_EQ(errors[0], "处理出错了，请检查:" + tool + " " + c.message);
    }
}

// Cases the real tool cannot be made to show, with a script in its place.
class ScriptedRunnerTest : public ::testing::Test {
  protected:
    TempDir dir;
    ToolLocation tool_for(const std::string& stderr_text, const std::string& stdout_text) {
        write_text(dir.path() / "err.txt", stderr_text);
        write_text(dir.path() / "out.txt", stdout_text);
        std::string d = dir.path().string();
        std::string program = make_fake_tool(
            dir.path() / "tool",
            "printf '%s\\n' \"$@\" > '" + d + "/args.txt'\npwd > '" + d + "/pwd.txt'\n" +
                "readlink /proc/$$/fd/0 > '" + d + "/stdin.txt'\n" + "trap '' PIPE\ncat '" + d +
                "/err.txt' >&2\n" +
                // Like the real tool, go on writing status lines until the runner,
                // having read the duration, closes the stream; only then report progress.
                "if grep -q Duration '" + d + "/err.txt'; then\n" +
                "  while printf 'status\\n' >&2 2>/dev/null; do sleep 0.01; done\nfi\n" + "cat '" +
                d + "/out.txt'\nexit 0\n");
        return {program, d};
    }
    std::vector<std::string> run(const ToolLocation& tool, std::vector<std::string> args) {
        Messages messages;
        auto result = run_ffmpeg_with(tool, "ABC", std::move(args), messages.callback());
        EXPECT_TRUE(result.ok()) << result.error();
        return messages.texts;
    }
};

TEST_F(ScriptedRunnerTest, ProgressMessagesFollowTheDurationLine) {
    const std::string progress =
        "frame=0\nout_time_us=-9223372036854775807\nout_time=-577014:32:22.775807\n"
        "progress=continue\nout_time=00:00:50.000000\nout_time=N/A\nprogress=end\n";
    struct Case {
        const char* name;
        std::string stderr_text;
        std::vector<std::string> messages;
    } cases[] = {
        {"known total",
         "  Duration: 00:01:40.00, start: 0.0\n",
         {"ABC:::50,100", "ABC:::successful,/o/x.mp4"}},
        {"total N/A",
         "  Duration: N/A, start: 0.0\n",
         {"ABC:::1,100", "ABC:::1,100", "ABC:::1,100", "ABC:::1,100", "ABC:::successful,/o/x.mp4"}},
        {"no duration line", "Input #0, something\n", {"ABC:::successful,/o/x.mp4"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(tool_for(c.stderr_text, progress), {"-i", "in", "/o/x.mp4"}), c.messages)
            << c.name;
    }
}

TEST_F(ScriptedRunnerTest, AppendsProgressArgumentsAndRunsInTheToolFolderWithEmptyInput) {
    auto tool = tool_for("", "");
    write_text(dir.path() / "taken.mp4", "x");
    auto texts = run(tool, {"-i", "a.mp4", "-progress", "pipe:1", "taken.mp4"});
    EXPECT_THAT(texts, ElementsAre("ABC:::successful,taken (2).mp4"));
    EXPECT_EQ(read_text(dir.path() / "args.txt"),
              "-i\na.mp4\n-progress\npipe:1\ntaken (2).mp4\n-progress\npipe:1\n");
    EXPECT_EQ(read_text(dir.path() / "pwd.txt"), dir.path().string() + "\n");
    EXPECT_EQ(read_text(dir.path() / "stdin.txt"), "/dev/null\n");
}

TEST_F(ScriptedRunnerTest, FailsWithoutArgumentsOrTool) {
    Messages messages;
    auto empty = run_ffmpeg_with(tool_for("", ""), "ABC", {}, messages.callback());
    EXPECT_EQ(empty.error(), "No arguments provided");
    EXPECT_FALSE(fs::exists(dir.path() / "args.txt")) << "no process for an empty list";

    auto missing = run_ffmpeg_with({(dir.path() / "none").string(), dir.path().string()}, "ABC",
                                   {"x.mp4"}, messages.callback());
    EXPECT_EQ(missing.error(), "Error spawning ffmpeg: No such file or directory");
    EXPECT_THAT(messages.texts, IsEmpty());
}
