// The version check and upgrade through a scripted updater program.
#include "provision/version_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hostile_server.h"
#include "provision_fixtures.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// An updater that records its arguments, one run per line, and answers with
// the content of the file "answer" beside it, written in two pieces with a
// pause as a real program's output may come.
std::string scripted_updater(const fs::path& folder) {
    // Single quotes around the folder names keep spaces in them whole. $(...) strips trailing
    // newlines, so an x is echoed after the content and cut off again: "1\n" is read as "1\nx" and
    // becomes "1\n". head then prints "1", and tail prints the newline 50 ms later. A missing
    // answer file gives empty output, and a missing status file gives exit status 0.
    return "#!/bin/sh\n"
           "echo \"$*\" >> '" +
           (folder / "calls.txt").string() +
           "'\n"
           "answer=$(cat '" +
           (folder / "answer").string() +
           "' 2>/dev/null; echo x)\n"
           "answer=${answer%x}\n"
           "printf '%s' \"$answer\" | head -c 1\n"
           "sleep 0.05\n"
           "printf '%s' \"$answer\" | tail -c +2\n"
           "status=$(cat '" +
           (folder / "status").string() +
           "' 2>/dev/null || echo 0)\n"
           "[ \"$status\" = 0 ] || printf 'er' >&2\n"
           "exit \"$status\"\n";
}

// The script's own files live in scratch and not in program, so leftovers() sees nothing but the
// updater and what a check left beside it.
class VersionCheck : public ::testing::Test {
  protected:
    SigningKey key;
    ServedFolder server;
    TempDir program;
    TempDir scratch;

    fs::path updater() const { return program.path() / "upgrade"; }
    fs::path published() const { return server.root() / "update" / "video-tools" / "upgrade"; }
    // The script appends to calls.txt, so the lines add up over all checks of a test. echo "$*"
    // joins the arguments with spaces, which makes one string of each run.
    std::vector<std::string> calls() const {
        std::istringstream in(read_text(scratch.path() / "calls.txt"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The script reads both files when it runs, so the answer can change between checks without
    // installing it again. The status is rewritten each time, so an earlier failure does not carry
    // over.
    void answer(const std::string& text, int status = 0) {
        write_text(scratch.path() / "answer", text);
        write_text(scratch.path() / "status", std::to_string(status));
    }
    void install_updater() {
        write_text(updater(), scripted_updater(scratch.path()));
        fs::permissions(updater(), fs::perms(0755));
    }
    // Signing comes last because a signature covers the content as it is at that moment. With sign
    // false the caller can leave the file unsigned or sign it with another key.
    void publish_updater(bool sign = true) {
        fs::create_directories(published().parent_path());
        write_text(published(), scripted_updater(scratch.path()));
        if (sign) key.sign(published());
    }
    UpdaterSettings settings() const {
        UpdaterSettings s;
        s.program_dir = program.path().string();
        s.updater_url = updater_url(server.base());
        s.signing_key = key.public_line();
        s.version = "v1.06";
        return s;
    }
    // Counts the calls instead of noting that one happened, so an event raised twice fails a test
    // that expects 1. The count is read as soon as check_version returns.
    int check() {
        int raised = 0;
        check_version(settings(), [&] { ++raised; });
        return raised;
    }
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(program.path()))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

}  // namespace

TEST_F(VersionCheck, OnlyAOneAnswerRaisesTheEvent) {
    install_updater();
    // White space around the 1 is accepted, but not inside the answer. The script sends the first
    // byte alone, so "11", "1.0" and "1\n1" all begin as a plain "1": a reader that judged the
    // first piece would raise the event for them.
    const std::pair<const char*, int> cases[] = {{"1\n", 1}, {" 1 ", 1}, {"0", 0},   {"", 0},
                                                 {"11", 0},  {"1.0", 0}, {"1\n1", 0}};
    for (const auto& [output, raised] : cases) {
        answer(output);
        EXPECT_EQ(check(), raised) << "output \"" << output << "\"";
    }
    // The cases that raise nothing must have run the updater too, once each.
    EXPECT_EQ(calls().size(), std::size(cases));
    EXPECT_EQ(calls().front(), "--check --version v1.06");
}

TEST_F(VersionCheck, FetchesAVerifiedUpdaterOnceAndRunsIt) {
    publish_updater();
    answer("1\n");
    LogCapture log;
    EXPECT_EQ(check(), 1);
    EXPECT_EQ(mode_of(updater()), fs::perms(0755));
    // The installed copy matches the published one byte for byte, so it records its runs in the
    // same calls.txt.
    EXPECT_EQ(read_text(updater()), read_text(published()));
    EXPECT_THAT(log.text(), HasSubstr("设置权限成功：\"" + updater().string() + "\""));
    EXPECT_THAT(log.text(), HasSubstr("正在下载升级程序:100%"));

    // Gone from the server: the second check must not need it.
    fs::remove(published());
    EXPECT_EQ(check(), 1);
    EXPECT_EQ(calls(), (std::vector<std::string>(2, "--check --version v1.06")));
    // Neither a signature nor a partial download may remain beside the updater.
    EXPECT_EQ(leftovers(), std::vector<std::string>{"upgrade"});
}

TEST_F(VersionCheck, AnUpdaterThatFailsItsCheckIsDeletedAndNeverRun) {
    SigningKey stranger;
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"unsigned", [&] { publish_updater(false); }},
        {"other key", [&] { publish_updater(false), stranger.sign(published()); }},
        {"changed after signing",
         [&] {
             publish_updater();
             write_text(published(), read_text(published()) + "echo extra\n");
         }},
        {"not published", [] {}},
    };
    // If a refused updater ran after all, this answer would raise the event and calls.txt would
    // appear, so both checks in the loop can fail.
    answer("1");
    for (const auto& [name, prepare] : cases) {
        // Clears the whole folder so that no file of the case before, a signature included, is
        // served in the next one.
        fs::remove_all(published().parent_path());
        prepare();
        EXPECT_EQ(check(), 0) << name;
        EXPECT_TRUE(leftovers().empty()) << name << ": nothing may stay to be run later";
        EXPECT_FALSE(fs::exists(scratch.path() / "calls.txt")) << name;
    }
    // Without a key nothing can be verified, so nothing is fetched.
    publish_updater();
    auto s = settings();
    s.signing_key = "";
    LogCapture log;
    // FAIL() returns from the lambda alone; check_version goes on, and the test is marked as
    // failed.
    check_version(s, [] { FAIL() << "no updater, no event"; });
    EXPECT_TRUE(leftovers().empty());
    EXPECT_THAT(log.text(), HasSubstr("未配置签名公钥"));
}

TEST_F(VersionCheck, ErrorsOfTheUpdaterAreLogged) {
    install_updater();
    // The output alone would raise the event, so this shows that a failing exit status outweighs
    // it. The script writes "er" to standard error, logged as the byte values 101 and 114.
    answer("1", 3);
    LogCapture log;
    EXPECT_EQ(check(), 0);
    EXPECT_THAT(log.text(), HasSubstr("版本检查报错了：execution failed:[101, 114]"));

    // Without an execute bit the program cannot be started at all, not even by root. The log still
    // holds the first error, but there "execution" follows the colon and here a quotation mark
    // does, so each expectation matches its own run.
    fs::permissions(updater(), fs::perms(0644));
    EXPECT_EQ(check(), 0);
    EXPECT_THAT(log.text(), HasSubstr("版本检查报错了：\""));
}

TEST_F(VersionCheck, AskingAtOnceSaysTheAnswerOrWhyThereIsNone) {
    install_updater();
    for (const auto& [output, newer] : {std::pair{"1\n", true}, std::pair{"0", false}}) {
        answer(output);
        auto asked = ask_updater(settings());
        ASSERT_TRUE(asked.ok()) << asked.error();
        EXPECT_EQ(*asked, newer) << output;
    }
    answer("1", 3);
    EXPECT_EQ(ask_updater(settings()).error(), "升级程序没有回答（退出状态 3）");
    fs::permissions(updater(), fs::perms(0644));
    EXPECT_EQ(ask_updater(settings()).error(), "升级程序无法启动");
    fs::remove(updater());
    EXPECT_EQ(ask_updater(settings()).error(), "升级程序未能下载，请稍后再试");
}

TEST_F(VersionCheck, UpgradePassesTheVersionWithoutCheckAndSaysHowItEnded) {
    install_updater();
    answer("done\n");
    EXPECT_TRUE(upgrade_soft(settings()).ok());
    EXPECT_EQ(calls(), std::vector<std::string>{"--version v1.06"});

    answer("", 3);
    EXPECT_EQ(upgrade_soft(settings()).error(), "升级没有完成（升级程序退出状态 3）");
    fs::permissions(updater(), fs::perms(0644));
    EXPECT_EQ(upgrade_soft(settings()).error(), "升级程序无法启动，请稍后再试");
}

TEST_F(VersionCheck, AHostileServerLeavesNoUpdaterBehind) {
    const PlannedReply endless{.piece = std::string(16 * 1024, 'z'),
                               .endless_after = UINT64_MAX,
                               .piece_size = 4096,
                               .pause = std::chrono::milliseconds(1)};
    // The announced size does not fit in 32 bits, so it also shows that the length is not cut down
    // to a small number before it is compared with the limit.
    const PlannedReply huge{
        .content_length = "5000000000", .piece = "z", .endless_after = UINT64_MAX};
    // Ten bytes every 50 ms are about 200 bytes a second. At that rate the 262144 byte limit is
    // more than twenty minutes away, so the speed limit has to end this case.
    const PlannedReply trickle{.piece = "#!/bin/sh\n",
                               .endless_after = UINT64_MAX,
                               .piece_size = 10,
                               .pause = std::chrono::milliseconds(50)};
    // Far below the 4096 byte limit for signatures, so these cases get as far as the updater's
    // download.
    const PlannedReply signature{.body = "untrusted comment: a signature of a few lines\n"};
    struct Case {
        const char* name;
        PlannedReply signature;
        PlannedReply updater;
        std::string logged;
    };
    const Case cases[] = {
        {"endless signature", endless, {}, "无法获取签名文件（文件过大：超过上限 4096 字节）"},
        {"endless updater", signature, endless, "下载失败（文件过大：超过上限 262144 字节）"},
        {"updater announced huge", signature, huge,
         "下载失败（文件过大：服务器声明 5000000000 字节，上限为 262144 字节）"},
        {"trickling updater", signature, trickle, "下载失败（下载速度过慢"},
    };
    answer("1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostileServer hostile;
        hostile.plan("/upgrade.minisig", c.signature);
        hostile.plan("/upgrade", c.updater);
        auto s = settings();
        s.updater_url = hostile.url("/upgrade");
        // 256 * 1024 is the 262144 in the expected texts, so the two must change together. The
        // signature keeps its own limit of 4096 bytes.
        s.limits.max_bytes = 256 * 1024;
        // Shorter than the overall timeout below, so the trickling case ends for its speed and not
        // for its total time.
        s.limits.low_speed_seconds = 1;
        s.limits.overall_timeout_seconds = 5;  // keeps a case that is not cut off from hanging
        LogCapture log;
        check_version(s, [] { FAIL() << "no updater, no event"; });
        EXPECT_THAT(log.text(), HasSubstr("版本检查报错了：升级程序未能安装：" + c.logged));
        EXPECT_TRUE(leftovers().empty()) << "nothing may stay to be run later";
        EXPECT_FALSE(fs::exists(scratch.path() / "calls.txt"));
    }
}
