// The program's command-line mode, run as a separate process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "command_line_runner.h"
#include "test_support.h"

using ::testing::HasSubstr;

namespace {

class CommandLine : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::string(VIDEOTOOLS_BINARY).empty()) GTEST_SKIP() << "built without the program";
    }
    TempDir work;
    TempDir config;
};

}  // namespace

TEST_F(CommandLine, PrintsTheReplyEnvelopeLast) {
    auto out = run_program(work.path(), config.path(), {"--call", "version"});
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(
        out.lines,
        (std::vector<std::string>{
            R"({"code":200,"message":"success","data":"eyJvYmoiOiJ2MS4wNiIsImFyZ3MiOiIiLCJkYXRhIjoiIn0="})"}));
}

TEST_F(CommandLine, PrintsEventsAsJsonLinesAndLogsToTheStateFolder) {
    auto out = run_program(work.path(), config.path(),
                           {"--call", "drop_files", R"(["/no/such/file.mp4"])"});
    EXPECT_EQ(out.status, 0);
    ASSERT_EQ(out.lines.size(), 2u);
    auto event = nlohmann::json::parse(out.lines[0]);
    EXPECT_EQ(event["event"], "message");
    EXPECT_EQ(event["payload"], R"({"obj":"AddSelectFile","args":"[]","data":""})");
    EXPECT_EQ(out.lines[1], R"({"code":0,"message":"success","data":null})");
    EXPECT_THAT(read_text(config.path() / "state" / "videotools" / "log" / "app.log"),
                HasSubstr("[INFO] - 文件不符合要求: "));
    EXPECT_FALSE(std::filesystem::exists(work.path() / "log"))
        << "nothing is made where the program started";
}

TEST_F(CommandLine, SettingsPersistBetweenRunsAndDialogsAnswerCancelled) {
    run_program(work.path(), config.path(), {"--call", "setdefaultsplitsec", "+600"});
    auto out = run_program(work.path(), config.path(), {"--call", "getdefaultsplitsec"});
    ASSERT_FALSE(out.lines.empty());
    EXPECT_EQ(decode_obj(out.lines.back()), "600");

    out = run_program(work.path(), config.path(), {"--call", "selectdirectory"});
    EXPECT_EQ(out.lines,
              (std::vector<std::string>{R"({"code":0,"message":"success","data":null})"}));
}

TEST_F(CommandLine, RunsWithoutALogWhereTheFolderCannotBeMade) {
    write_text(work.path() / "log", "a file, not a folder");
    auto out = run_program(work.path(), config.path(), {"--call", "getgpustatus"});
    EXPECT_EQ(out.status, 0);
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(decode_obj(out.lines[0]), "0");
}

TEST_F(CommandLine, RejectsMalformedUsage) {
    for (auto arguments :
         std::vector<std::vector<std::string>>{{"--call"}, {"--call", "a", "b", "c", "d"}}) {
        auto out = run_program(work.path(), config.path(), arguments);
        EXPECT_EQ(out.status, 2);
        EXPECT_TRUE(out.lines.empty());
    }
}
