// The program's command-line mode, run as a separate process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/byte_text.h"
#include "command_line_runner.h"
#include "media_fixtures.h"
#include "test_support.h"

using ::testing::HasSubstr;

namespace {

// Each test starts the built program as a new process, in a temporary working directory and with a
// temporary settings folder, and judges it by its exit status and standard output. Events come out
// one JSON line at a time and the reply is the last line. Tests about lasting state run the
// program twice on the same folders. A build without the program skips them all.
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
    ASSERT_EQ(out.lines.size(), 3u);
    auto event = nlohmann::json::parse(out.lines[0]);
    EXPECT_EQ(event["event"], "message");
    EXPECT_EQ(event["payload"], R"({"obj":"AddSelectFile","args":"[]","data":""})");
    EXPECT_EQ(
        nlohmann::json::parse(out.lines[1])["payload"],
        R"({"obj":"warning","args":"有 1 个文件无法读取，未添加：文件不存在或无法读取：file.mp4","data":""})");
    EXPECT_EQ(out.lines[2], R"({"code":0,"message":"success","data":null})");
    EXPECT_THAT(read_text(config.path() / "state" / "videotools" / "log" / "app.log"),
                HasSubstr("[INFO] - 文件不符合要求: "));
    EXPECT_FALSE(std::filesystem::exists(work.path() / "log"))
        << "nothing is made where the program started";
}

TEST_F(CommandLine, SettingsPersistBetweenRunsAndDialogsAnswerCancelled) {
    run_program(work.path(), config.path(), {"--call", "setdefaultsplitsec", "+600"});
    auto out = run_program(work.path(), config.path(), {"--call", "getdefaultsplitsec"});
    ASSERT_FALSE(out.lines.empty());
    // "+600" went in and "600" comes back from a second process, so the value was normalised and
    // outlived the first.
    EXPECT_EQ(decode_obj(out.lines.back()), "600");

    out = run_program(work.path(), config.path(), {"--call", "selectdirectory"});
    EXPECT_EQ(out.lines,
              (std::vector<std::string>{R"({"code":0,"message":"success","data":null})"}));
}

TEST_F(CommandLine, RunsWithoutALogWhereTheFolderCannotBeMade) {
    // A plain file takes the name of the log folder, so the folder cannot be created.
    write_text(work.path() / "log", "a file, not a folder");
    auto out = run_program(work.path(), config.path(), {"--call", "getgpustatus"});
    EXPECT_EQ(out.status, 0);
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(decode_obj(out.lines[0]), "0");
}

TEST_F(CommandLine, RejectsMalformedUsage) {
    // One case gives --call no command name, the other gives it four values.
    for (auto arguments :
         std::vector<std::vector<std::string>>{{"--call"}, {"--call", "a", "b", "c", "d"}}) {
        auto out = run_program(work.path(), config.path(), arguments);
        EXPECT_EQ(out.status, 2);
        EXPECT_TRUE(out.lines.empty());
    }
}

// Every number a media command reads is checked: not a number, an
// infinity, or a value the tool cannot work with ends in a refusal that
// says why, and no tool run starts (a split into pieces of 1e-300 seconds
// used to loop without end). The program runs under timeout(1) so that a
// run that never ends fails the test instead of holding it up.
TEST_F(CommandLine, RefusesNumbersPastWhatTheToolTakes) {
    make_clip(work.path() / "a.mp4", "2");
    const std::string source = (work.path() / "a.mp4").string();
    const std::string pieces = (work.path() / "a_%3d.mp4").string();
    auto split = [&](const std::string& sec) {
        return nlohmann::json{{"filepath", source}, {"output", pieces}, {"sec", sec}}.dump();
    };
    auto cut = [&](const std::string& range) {
        return R"({"filepath":")" + source + R"(","output":")" + source + R"(.cut.mp4",)" + range +
               "}";
    };
    struct Case {
        std::vector<std::string> call;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {{"split_video", "S", split("1e-300")}, "sec 须为 1 到 4294967295 之间的数"},
        {{"split_video", "S", split("0.5")}, "sec 须为 1 到 4294967295 之间的数"},
        {{"split_video", "S", split("inf")}, "sec 须为 1 到 4294967295 之间的数"},
        {{"split_video", "S", split("nan")}, "sec 须为 1 到 4294967295 之间的数"},
        {{"split_video", "S", split("1e300")}, "sec 须为 1 到 4294967295 之间的数"},
        {{"split_video", "S",
          nlohmann::json{{"filepath", source},
                         {"output", (work.path() / "a_%99999999999d.mp4").string()},
                         {"sec", 1}}
              .dump()},
         "output 须为 0 到 10 之间的整数"},
        {{"cut_video", "C", cut(R"("start":"nan","end":1)")}, "start 须为 0 到"},
        {{"cut_video", "C", cut(R"("start":-1,"end":1)")}, "start 须为 0 到"},
        {{"cut_video", "C", cut(R"("start":0,"end":"inf")")}, "end 须为 0 到"},
        {{"cut_plan", source, R"({"start":0,"end":"1e300"})"}, "end 须为 0 到"},
        {{"frame_still", source, "nan"}, "时间不对：须为 0 到"},
        {{"frame_still", source, "-inf"}, "时间不对：须为 0 到"},
    };
    for (const auto& one : cases) {
        std::vector<std::string> arguments{"60", VIDEOTOOLS_BINARY, "--call"};
        arguments.insert(arguments.end(), one.call.begin(), one.call.end());
        auto out = run_program(work.path(), config.path(), arguments, {}, "timeout");
        SCOPED_TRACE(one.call[0] + " " + one.call[2]);
        ASSERT_EQ(out.status, 0);
        ASSERT_FALSE(out.lines.empty());
        auto reply = nlohmann::json::parse(out.lines.back());
        EXPECT_EQ(reply["code"], 400);
        EXPECT_THAT(reply["message"].get<std::string>(), HasSubstr(one.reason));
    }
    EXPECT_EQ(names_in(work.path()), (std::vector<std::string>{"a.mp4"}));
}

// A name that is not UTF-8 is given to --call with \udcXX escapes for its
// bytes and comes back in the lines the same way: the file is found, and
// its facts are read (such a name used to end the program on an uncaught
// JSON error).
TEST_F(CommandLine, NamesThatAreNotUtf8TravelAsByteEscapes) {
    const std::string raw = (work.path() / "caf\xE9 \"q\".mp4").string();
    make_clip(raw, "1");
    // The JSON text ["DIR/caf\udce9 \"q\".mp4"].
    const std::string list = R"([")" + (work.path() / "caf").string() + R"(\udce9 \"q\".mp4"])";
    auto out = run_program(work.path(), config.path(), {"--call", "describe_media", list});
    ASSERT_EQ(out.status, 0);
    ASSERT_EQ(out.lines.size(), 1u);
    auto reply = nlohmann::json::parse(json_with_marked_bytes(out.lines[0]));
    ASSERT_EQ(reply["code"], 200) << out.lines[0];
    auto entry = decode_payload(out.lines[0])["obj"][0];
    EXPECT_EQ(name_of_text(entry["filepath"].get<std::string>()), raw);
    EXPECT_EQ(entry["facts"]["video"]["width"], 64);

    // Taken in as the window takes a drop: the record names the same bytes.
    out = run_program(work.path(), config.path(), {"--call", "drop_files", list});
    ASSERT_EQ(out.lines.size(), 2u);
    auto event = nlohmann::json::parse(json_with_marked_bytes(out.lines[0]));
    auto payload = nlohmann::json::parse(event["payload"].get<std::string>());
    ASSERT_EQ(payload["obj"], "AddSelectFile");
    auto records = nlohmann::json::parse(payload["args"].get<std::string>());
    ASSERT_EQ(records.size(), 1u) << out.lines[0];
    EXPECT_EQ(name_of_text(records[0]["filepath"].get<std::string>()), raw);
}
