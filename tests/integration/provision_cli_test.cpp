// A program folder without the encoder gets a working, verified runtime, also
// after a run killed midway, and a newer version is announced: the program
// run as a separate process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "command_line_runner.h"
#include "provision_fixtures.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// One event line of the program's output. In the line itself the payload is a string that holds
// JSON; here it is already parsed.
struct Event {
    std::string name;
    nlohmann::json payload;
};

// The event lines before the reply.
std::vector<Event> events_of(const ProcessOutput& out) {
    std::vector<Event> events;
    // The last line is the reply and is left out. Writing i + 1 < size instead of i < size - 1
    // keeps empty output from wrapping the unsigned size around.
    for (size_t i = 0; i + 1 < out.lines.size(); ++i) {
        auto line = nlohmann::json::parse(out.lines[i]);
        // Parsed a second time, because the payload is JSON text inside a JSON string.
        events.push_back(
            {line["event"], nlohmann::json::parse(line["payload"].get<std::string>())});
    }
    return events;
}

// Gives each test its own copy of the program in an empty folder, since the program installs its
// tools and its updater beside itself. The served folder, the signing key, the working directory
// and the configuration also belong to the one test.
class InstalledCopy : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so no test has to check for the
        // binary itself.
        if (std::string(VIDEOTOOLS_BINARY).empty()) GTEST_SKIP() << "built without the program";
        fs::copy_file(VIDEOTOOLS_BINARY, program());
    }
    fs::path program() const { return folder.path() / "videotools"; }
    ProcessOutput call(const std::vector<std::string>& arguments) {
        std::vector<std::string> all = {"--call"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        // The two variables point the program at the test's server and make it accept the test's
        // key in place of its usual settings.
        return run_program(work.path(), config.path(), all,
                           {{"VIDEOTOOLS_DOWNLOAD_BASE", server.base()},
                            {"VIDEOTOOLS_SIGNING_KEY", key.public_line()}},
                           program().string());
    }

    SigningKey key;
    ServedFolder server;
    TempDir folder;  // the program folder
    TempDir work;    // working directory, with the log
    TempDir config;
};

}  // namespace

TEST_F(InstalledCopy, LoadedInstallsAUsableRuntimeWithProgress) {
    fs::path archive = server.root() / "运行环境" / "ffmpeg_linux.zip";
    fs::create_directories(archive.parent_path());
    {
        ZipBuilder zip(archive);
        // The real encoder goes into the archive because the installed copy has to read a clip
        // further down; the other two only need to exist.
        zip.file("ffmpeg", read_text(SYSTEM_FFMPEG))
            .file("ffprobe", "#!/bin/sh\nexit 0\n")
            .file("ffplay", "#!/bin/sh\nexit 0\n");
        zip.close();
    }
    // Signed only after the archive is closed, as the signature covers the finished bytes.
    key.sign(archive);

    auto out = call({"exec", "Loaded"});
    ASSERT_EQ(out.status, 0);
    ASSERT_FALSE(out.lines.empty());
    EXPECT_EQ(out.lines.back(), R"({"code":200,"message":"success","data":"PageLoad"})");
    auto events = events_of(out);
    // Checked before events[0] is touched. The later minimum of five stands for the warning, two
    // percentages and the two installation steps.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].name, "message");
    EXPECT_EQ(events[0].payload, (nlohmann::json{{"obj", "warning"},
                                                 {"args", "缺少必要的运行环境，正在进行下载安装"},
                                                 {"data", ""}}));
    // After the download: the installation's steps, the last the end of it.
    ASSERT_GE(events.size(), 5u);
    const nlohmann::json installing{
        {"obj", "RuntimeInstall"}, {"args", "installing"}, {"data", ""}};
    const nlohmann::json installed{{"obj", "RuntimeInstall"}, {"args", "installed"}, {"data", ""}};
    EXPECT_EQ(events[events.size() - 2].payload, installing);
    EXPECT_EQ(events.back().payload, installed);
    // Drops the two installation steps, so that everything after the warning at index 0 is a
    // download percentage.
    events.resize(events.size() - 2);
    std::vector<int> percents;
    for (size_t i = 1; i < events.size(); ++i) {
        EXPECT_EQ(events[i].payload["obj"], "WebProcess");
        EXPECT_EQ(events[i].payload["data"], "正在下载必要的运行环境");
        percents.push_back(std::stoi(events[i].payload["args"].get<std::string>()));
    }
    // Sorted and without equal neighbours means strictly rising: 10, 40, 100 passes, while 10, 10,
    // 100 fails the second check.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(std::adjacent_find(percents.begin(), percents.end()), percents.end())
        << "a repeated percentage";
    EXPECT_EQ(percents.back(), 100);
    for (const char* tool : {"ffmpeg", "ffprobe", "ffplay"})
        EXPECT_EQ(mode_of(folder.path() / "ffmpeg" / tool), fs::perms(0755)) << tool;
    EXPECT_THAT(read_text(config.path() / "state" / "videotools" / "log" / "app.log"),
                HasSubstr("设置权限成功：\"ffplay\""));

    // The installed runtime does the work.
    make_clip(work.path() / "clip.mp4", "1");
    // Started without the download address and key: once the tools are installed, ordinary work
    // needs neither.
    auto info = run_program(work.path(), config.path(),
                            {"--call", "getvideoinfo", (work.path() / "clip.mp4").string()}, {},
                            program().string());
    EXPECT_THAT(decode_obj(info.lines.back()), HasSubstr("Duration: 00:00:01"));

    // Present now: answered at once, without events.
    auto again = call({"exec", "Loaded"});
    // Comparing the whole list proves that the reply is the only line and that no event came
    // before it.
    EXPECT_EQ(again.lines,
              std::vector<std::string>{R"({"code":200,"message":"success","data":"PageLoad"})"});
}

TEST_F(InstalledCopy, VersionAnnouncesANewerVersionFromTheFetchedUpdater) {
    fs::path updater = server.root() / "update" / "video-tools" / "upgrade";
    fs::create_directories(updater.parent_path());
    // The script prints 1 only when called with exactly these arguments. A new program version
    // therefore has to be changed here, in the script of the next test and in the expected reply
    // below.
    write_text(updater, "#!/bin/sh\n[ \"$*\" = '--check --version v1.06' ] && echo 1\n");
    key.sign(updater);

    auto out = call({"version"});
    ASSERT_EQ(out.lines.size(), 2u);
    auto event = nlohmann::json::parse(out.lines[0]);
    EXPECT_EQ(event["event"], "top_message");
    // The payload is compared as text, so the order of its fields matters too.
    EXPECT_EQ(event["payload"],
              R"({"obj":"HaveNewVersion","args":"","data":"有新的版本，请升级"})");
    EXPECT_EQ(decode_obj(out.lines[1]), "v1.06");
    EXPECT_EQ(mode_of(folder.path() / "upgrade"), fs::perms(0755));
}

// Asked from the settings page, the check answers in its reply, at once and
// whatever the answer; no event is sent beside it.
TEST_F(InstalledCopy, CheckUpdateAnswersInItsReplyWhatTheUpdaterSaid) {
    fs::path updater = server.root() / "update" / "video-tools" / "upgrade";
    fs::create_directories(updater.parent_path());
    const fs::path answer = work.path() / "answer";
    // The script prints the content of a separate file, so the loop can change the answer without
    // publishing and signing another updater.
    write_text(updater, "#!/bin/sh\n[ \"$*\" = '--check --version v1.06' ] && cat '" +
                            answer.string() + "'\n");
    key.sign(updater);

    for (const auto& [said, reply] : {std::pair{"1\n", "newer"}, std::pair{"0\n", "latest"}}) {
        write_text(answer, said);
        auto out = call({"check-update"});
        // Exactly one line: the answer is in the reply and no event goes with it.
        ASSERT_EQ(out.lines.size(), 1u) << out.lines.front();
        EXPECT_THAT(out.lines[0], HasSubstr(R"("code":200)"));
        EXPECT_EQ(decode_obj(out.lines[0]), reply) << said;
    }

    // An updater that cannot be run: the reply says so.
    fs::permissions(folder.path() / "upgrade", fs::perms(0644));
    // The updater fetched by the calls above is still in the program folder but has lost its
    // execute permission, and the check has to report that as an error.
    auto broken = call({"check-update"});
    ASSERT_EQ(broken.lines.size(), 1u);
    auto envelope = nlohmann::json::parse(broken.lines[0]);
    EXPECT_EQ(envelope["code"], 500);
    EXPECT_EQ(envelope["message"], "无法检查更新：升级程序无法启动");
}

TEST_F(InstalledCopy, AProgramKilledBeforeThePermissionStepInstallsAgainAtTheNextStart) {
    fs::path archive = server.root() / "运行环境" / "ffmpeg_linux.zip";
    fs::create_directories(archive.parent_path());
    {
        ZipBuilder zip(archive);
        zip.file("ffmpeg", "#!/bin/sh\nexit 0\n")
            .file("ffprobe", "#!/bin/sh\nexit 0\n")
            .file("ffplay", "#!/bin/sh\nexit 0\n");
        zip.close();
    }
    key.sign(archive);
    fs::path tools = folder.path() / "ffmpeg";

    // The last tool unpacked: the program now pauses before the permission step.
    std::string error;
    // Started by hand and not through call(), which returns only when the program has ended; this
    // test has to kill it midway. Output is not captured because nothing here would read it.
    SpawnOptions options;
    options.working_directory = work.path().string();
    options.capture_stdout = false;
    options.capture_stderr = false;
    // env sets the variables and then replaces itself with the program, so the process started
    // here becomes the program.
    auto program_run = ChildProcess::start(
        "env",
        {"XDG_CONFIG_HOME=" + config.path().string(), "VIDEOTOOLS_DOWNLOAD_BASE=" + server.base(),
         "VIDEOTOOLS_SIGNING_KEY=" + key.public_line(), program().string(), "--call", "exec",
         "Loaded"},
        options, error);
    ASSERT_TRUE(program_run) << error;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // ffplay is the last entry of the archive, so its appearance means that unpacking has reached
    // the end. The limit of 60 seconds keeps a failed download from hanging the test.
    while (!fs::exists(tools / "ffplay") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fs::exists(tools / "ffplay"));
    program_run->end_group();  // SIGKILL
    // A process ended by a signal has no exit status of its own, and wait() reports that as -1.
    EXPECT_EQ(program_run->wait(), -1);

    // The marker outlives the kill and is what tells the next start that this installation never
    // finished.
    EXPECT_TRUE(fs::exists(tools / ".install-incomplete"));
    for (const char* tool : {"ffmpeg", "ffprobe", "ffplay"})
        EXPECT_EQ(mode_of(tools / tool), fs::perms(0755)) << tool << " usable even so";

    auto out = call({"exec", "Loaded"});
    ASSERT_FALSE(out.lines.empty());
    EXPECT_EQ(out.lines.back(), R"({"code":200,"message":"success","data":"PageLoad"})");
    auto events = events_of(out);
    ASSERT_FALSE(events.empty());
    // All three tools are present and executable, yet the download starts again: the marker
    // decides, not the tools.
    EXPECT_EQ(events[0].payload["args"], "缺少必要的运行环境，正在进行下载安装");
    EXPECT_FALSE(fs::exists(tools / ".install-incomplete"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tools))
        names.push_back(entry.path().filename().string());
    // A directory iterator promises no order. The exact list also shows that neither the marker
    // nor a partial file stayed behind.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ffmpeg", "ffplay", "ffprobe"}));
}
