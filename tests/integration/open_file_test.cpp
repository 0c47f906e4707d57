// "openfile" and "opendirectory" hand the path to the desktop opener and answer
// once it has taken it: some openers stay until the application they started
// quits, and the reply does not wait for that. An opener that fails at once
// is still told of.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <future>

#include "fake_programs.h"
#include "gateway/api_gateway.h"
#include "media_fixtures.h"

using ::testing::HasSubstr;

namespace fs = std::filesystem;

namespace {

class OpenFile : public ::testing::Test {
  protected:
    OpenFile() { write_text(file, "not really a video"); }

    std::string call(const std::string& command, const std::string& path) {
        RecordingSink sink;
        ScriptedDialogs dialogs;
        GatewayEnv env{sink, dialogs};
        return api_gateway(env, command, path, "");
    }
    std::string target(const std::string& command) const {
        return command == "opendirectory" ? files.path().string() : file.string();
    }

    TempDir files;
    TempDir records;
    FakePrograms fakes;
    fs::path file = files.path() / "a b.mp4";
};

// The state letter of a process ('Z' for one ended and not yet reaped), or
// 0 when there is no such process.
char state_of(pid_t pid) {
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

}  // namespace

TEST_F(OpenFile, TheReplyComesWhileTheOpenerStaysAndTheEndedOpenerLeavesNoZombie) {
    for (std::string command : {"openfile", "opendirectory"}) {
        const fs::path pid_file = records.path() / (command + ".pid");
        const fs::path release = records.path() / (command + ".release");
        const fs::path ended = records.path() / (command + ".ended");
        // Stays until released, as an opener does that runs the application
        // itself; at most half a minute, so a test of a waiting reply ends.
        fakes.add("xdg-open", "echo $$ > '" + pid_file.string() + ".new'\nmv '" +
                                  pid_file.string() + ".new' '" + pid_file.string() +
                                  "'\ni=0\nwhile [ ! -e '" + release.string() +
                                  "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n" +
                                  "touch '" + ended.string() + "'\n");
        capture_diagnostics();
        auto reply = std::async(std::launch::async, [&] { return call(command, target(command)); });
        bool answered = reply.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        EXPECT_TRUE(answered) << command << ": the reply waited for the opener to end";
        ASSERT_TRUE(wait_for([&] { return fs::exists(pid_file); })) << command;
        const pid_t opener = std::stoi(read_text(pid_file));
        if (answered) EXPECT_NE(state_of(opener), 'Z') << command << ": answered while it runs";
        write_text(release, "");
        std::string text = reply.get();
        std::string said = captured_diagnostics();
        EXPECT_EQ(nlohmann::json::parse(text)["code"], 0) << command << ": " << text;
        EXPECT_THAT(said, HasSubstr("File opened successfully")) << command;
        EXPECT_TRUE(wait_for([&] { return state_of(opener) == 0; }))
            << command << ": the ended opener is reaped";
        EXPECT_TRUE(fs::exists(ended))
            << command << ": the opener outlived the thread of the call that started it";
    }
}

TEST_F(OpenFile, AnOpenerThatEndsAtOnceIsWaitedForAndItsFailureTold) {
    const std::string folder_name = files.path().filename().string();
    const struct {
        const char* command;
        int exit_status;
        std::string said;
        int code;
        std::string message;
    } cases[] = {
        {"openfile", 0, "File opened successfully", 0, "success"},
        {"openfile", 4, "Failed to open file: \"" + file.string() + "\"", 400,
         "无法打开文件：a b.mp4（系统中没有能打开它的程序）"},
        // xdg-open's answer when the desktop has no program for the path.
        {"openfile", 3, "Failed to open file: \"" + file.string() + "\"", 400,
         "无法打开文件：a b.mp4（系统中没有能打开它的程序）"},
        {"opendirectory", 0, "File opened successfully", 0, "success"},
        {"opendirectory", 2, "Failed to open file: \"" + files.path().string() + "\"", 400,
         "无法打开文件夹：" + folder_name + "（系统中没有能打开它的程序）"},
    };
    const fs::path opened = records.path() / "opened.txt";
    for (const auto& c : cases) {
        fs::remove(opened);
        fakes.add("xdg-open", "printf '%s\\n' \"$1\" >> '" + opened.string() + "'\nexit " +
                                  std::to_string(c.exit_status) + "\n");
        capture_diagnostics();
        auto reply = nlohmann::json::parse(call(c.command, target(c.command)));
        std::string said = captured_diagnostics();
        EXPECT_EQ(reply["code"], c.code) << c.command << " " << c.exit_status << ": " << reply;
        EXPECT_EQ(reply["message"], c.message) << c.command << " " << c.exit_status;
        EXPECT_THAT(said, HasSubstr(c.said)) << c.command << " " << c.exit_status;
        EXPECT_EQ(read_text(opened), target(c.command) + "\n") << c.command;
    }
}

TEST_F(OpenFile, APathThatIsGoneOrNoOpenerAtAllIsToldAndNothingIsRun) {
    const fs::path opened = records.path() / "opened.txt";
    fakes.add("xdg-open", "printf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
    auto gone = nlohmann::json::parse(call("openfile", (files.path() / "gone.mp4").string()));
    EXPECT_EQ(gone["code"], 400);
    EXPECT_EQ(gone["message"], "文件已不存在：gone.mp4");
    EXPECT_FALSE(fs::exists(opened)) << "the opener is not asked for a missing file";

    // No opener on the search path at all: only the fakes' folder, emptied.
    fs::remove(fakes.path() / "xdg-open");
    const std::string saved = std::getenv("PATH");
    setenv("PATH", fakes.path().c_str(), 1);
    auto none = nlohmann::json::parse(call("openfile", file.string()));
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(none["code"], 400);
    EXPECT_EQ(none["message"], "无法打开文件：a b.mp4（系统中没有能打开它的程序）");
}
