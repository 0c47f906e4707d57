// Installing the encoder runtime from a signed archive on a loopback download server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "provision/runtime.h"
#include "provision/signed_download.h"
#include "provision_fixtures.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string kArchiveFolder = "运行环境";
const std::string kFakeTool = "#!/bin/sh\necho \"$0 $*\"\n";

// What the user was told during one provisioning run.
struct Told {
    std::mutex mutex;
    std::vector<std::string> warnings;
    std::vector<uint64_t> progress;
    std::vector<std::string> errors;
    RuntimeNotices notices() {
        return {
            [this](const std::string& text) {
                std::lock_guard lock(mutex);
                warnings.push_back(text);
            },
            [this](uint64_t percent) {
                std::lock_guard lock(mutex);
                progress.push_back(percent);
            },
            [this](const std::string& text) {
                std::lock_guard lock(mutex);
                errors.push_back(text);
            },
        };
    }
};

class Provisioning : public ::testing::Test {
  protected:
    SigningKey key;
    ServedFolder server;
    TempDir program;

    fs::path archive_path() const { return server.root() / kArchiveFolder / "ffmpeg_linux.zip"; }
    fs::path tools() const { return program.path() / "ffmpeg"; }

    // An archive at the published place, signed unless told otherwise.
    ZipBuilder archive() {
        fs::create_directories(archive_path().parent_path());
        return ZipBuilder(archive_path());
    }
    void publish(ZipBuilder& zip, bool sign = true) {
        zip.close();
        if (sign) key.sign(archive_path());
    }

    RuntimeSettings settings() const {
        RuntimeSettings s;
        s.program_dir = program.path().string();
        s.archive_url = runtime_archive_url(server.base());
        s.signing_key = key.public_line();
        s.settle_pause = std::chrono::milliseconds(0);
        return s;
    }

    // Every file below the program folder, as relative names.
    std::vector<std::string> files_below(const fs::path& root) const {
        std::vector<std::string> names;
        for (auto it = fs::recursive_directory_iterator(root);
             it != fs::recursive_directory_iterator(); ++it)
            names.push_back(fs::relative(it->path(), root).string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace

TEST_F(Provisioning, InstallsTheToolsWithProgressAndMakesThemExecutable) {
    // Large enough for many chunks, so the percentage climbs in steps.
    std::string big(3 * 1024 * 1024, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
    auto zip = archive();
    zip.file("ffmpeg", kFakeTool + "#" + big)
        .file("ffprobe", kFakeTool, ZipBuilder::Name::raw, /*bzip2=*/true)
        .file("ffplay", kFakeTool);
    publish(zip);
    LogCapture log;
    Told told;
    provision_runtime(settings(), told.notices());

    EXPECT_EQ(told.warnings, std::vector<std::string>{"缺少必要的运行环境，正在进行下载安装"});
    EXPECT_TRUE(told.errors.empty()) << told.errors.front();
    ASSERT_FALSE(told.progress.empty());
    for (size_t i = 1; i < told.progress.size(); ++i)
        EXPECT_GT(told.progress[i], told.progress[i - 1]) << "one event per new percentage";
    EXPECT_EQ(told.progress.back(), 100u);
    for (const char* tool : {"ffmpeg", "ffprobe", "ffplay"}) {
        EXPECT_EQ(mode_of(tools() / tool), fs::perms(0755)) << tool;
        EXPECT_THAT(log.text(), HasSubstr(std::string("设置权限成功：\"") + tool + "\""));
    }
    EXPECT_EQ(read_text(tools() / "ffmpeg"), kFakeTool + "#" + big);
    EXPECT_EQ(read_text(tools() / "ffprobe"), kFakeTool);
    auto run = run_captured((tools() / "ffprobe").string(), {"-v"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_THAT(log.text(), HasSubstr("ffmpeg not found"));
    EXPECT_EQ(
        files_below(program.path()),
        (std::vector<std::string>{"ffmpeg", "ffmpeg/ffmpeg", "ffmpeg/ffplay", "ffmpeg/ffprobe"}));

    // Present now: nothing is told or fetched again.
    fs::remove(archive_path());
    Told again;
    provision_runtime(settings(), again.notices());
    EXPECT_TRUE(again.warnings.empty());
    EXPECT_TRUE(again.progress.empty());
}

TEST_F(Provisioning, DecodesGb18030AndUtf8FlaggedNames) {
    auto zip = archive();
    zip.file("ffmpeg", kFakeTool)
        .folder("\xB9\xA4\xBE\xDF/")  // 工具/ as a folder entry
        .file("\xD4\xCB\xD0\xD0\xBB\xB7\xBE\xB3/\xCB\xB5\xC3\xF7.txt", "gb")  // 运行环境/说明.txt
        .file("工具/读我.txt", "utf8", ZipBuilder::Name::utf8_flag);
    publish(zip);
    Told told;
    provision_runtime(settings(), told.notices());
    EXPECT_TRUE(told.errors.empty());
    EXPECT_EQ(read_text(tools() / "运行环境" / "说明.txt"), "gb");
    EXPECT_EQ(read_text(tools() / "工具" / "读我.txt"), "utf8");
    EXPECT_EQ(files_below(tools()), (std::vector<std::string>{"ffmpeg", "工具", "工具/读我.txt",
                                                              "运行环境", "运行环境/说明.txt"}));
}

TEST_F(Provisioning, HostileEntriesNeverWriteOutsideTheToolFolder) {
    TempDir outside;
    std::string absolute = (outside.path() / "abs").string();
    fs::create_directories(tools());
    fs::create_directory_symlink(outside.path(), tools() / "planted");
    auto zip = archive();
    zip.file("../x", "escape")
        .file(absolute, "absolute")
        .symlink("link", outside.path().string())
        .file("ffmpeg", kFakeTool)
        .file("link/y", "through a link entry, which was skipped: a plain folder now")
        .file("planted/evil", "through a link already in the folder")
        .file("ffprobe", kFakeTool);
    publish(zip);
    LogCapture log;
    Told told;
    provision_runtime(settings(), told.notices());

    EXPECT_TRUE(fs::is_empty(outside.path()));
    EXPECT_FALSE(fs::exists(program.path() / "x"));
    EXPECT_FALSE(fs::is_symlink(tools() / "link"));
    EXPECT_EQ(read_text(tools() / "link" / "y"),
              "through a link entry, which was skipped: a plain folder now");
    EXPECT_EQ(mode_of(tools() / "ffmpeg"), fs::perms(0755));
    // The planted link stops unpacking there: later entries are left out and the user is told.
    EXPECT_FALSE(fs::exists(tools() / "ffprobe"));
    ASSERT_EQ(told.errors.size(), 1u);
    EXPECT_THAT(told.errors[0], HasSubstr("planted"));
    EXPECT_THAT(log.text(), HasSubstr("已跳过：../x"));
    EXPECT_THAT(log.text(), HasSubstr("已跳过：" + absolute));
    EXPECT_THAT(log.text(), HasSubstr("已跳过：link（符号链接）"));
}

TEST_F(Provisioning, NothingIsUnpackedWithoutAValidSignature) {
    SigningKey stranger;
    struct Case {
        const char* name;
        std::function<void()> spoil;
        const char* told;
    };
    const Case cases[] = {
        {"signature missing", [&] { fs::remove(archive_path().string() + ".minisig"); },
         "签名文件"},
        {"archive changed after signing",
         [&] {
             auto zip = ZipBuilder(archive_path());
             zip.file("ffmpeg", "#!/bin/sh\necho changed\n");
             zip.close();
         },
         "签名校验失败"},
        {"signed by another key", [&] { stranger.sign(archive_path()); }, "受信任"},
        {"trusted comment altered",
         [&] {
             fs::path sig = archive_path().string() + ".minisig";
             std::string text = read_text(sig);
             auto at = text.find("test build");
             text.replace(at, 10, "test built");
             write_text(sig, text);
         },
         "可信注释"},
        {"legacy unhashed signature", [&] { key.sign(archive_path(), true); }, "算法"},
    };
    for (const auto& c : cases) {
        fs::remove_all(tools());
        auto zip = archive();
        zip.file("ffmpeg", kFakeTool).file("ffprobe", kFakeTool);
        publish(zip);
        c.spoil();
        Told told;
        provision_runtime(settings(), told.notices());
        EXPECT_TRUE(!fs::exists(tools()) || fs::is_empty(tools())) << c.name;
        ASSERT_EQ(told.errors.size(), 1u) << c.name;
        EXPECT_THAT(told.errors[0], HasSubstr("运行环境安装失败")) << c.name;
        EXPECT_THAT(told.errors[0], HasSubstr(c.told)) << c.name;
        ASSERT_FALSE(told.progress.empty()) << c.name;
        EXPECT_EQ(told.progress.back(), 0u) << c.name << ": the progress dialog closes";
    }
}

TEST_F(Provisioning, WithoutASigningKeyNothingIsFetchedOrInstalled) {
    auto zip = archive();
    zip.file("ffmpeg", kFakeTool);
    publish(zip);
    auto s = settings();
    s.signing_key = "";
    Told told;
    provision_runtime(s, told.notices());
    EXPECT_FALSE(fs::exists(tools() / "ffmpeg"));
    ASSERT_EQ(told.errors.size(), 1u);
    EXPECT_THAT(told.errors[0], HasSubstr("未配置签名公钥"));
}

TEST_F(Provisioning, FailuresToldToTheUser) {
    struct Case {
        const char* name;
        std::function<void(RuntimeSettings&)> prepare;
        const char* told;
    };
    const Case cases[] = {
        {"archive not published", [&](RuntimeSettings& s) { s.archive_url += ".absent"; },
         "签名文件"},
        {"tool folder cannot be written",
         [&](RuntimeSettings&) { write_text(tools(), "a file where the folder belongs"); },
         "无法写入文件夹"},
    };
    for (const auto& c : cases) {
        fs::remove_all(tools());
        auto zip = archive();
        zip.file("ffmpeg", kFakeTool);
        publish(zip);
        auto s = settings();
        c.prepare(s);
        Told told;
        provision_runtime(s, told.notices());
        ASSERT_EQ(told.errors.size(), 1u) << c.name;
        EXPECT_THAT(told.errors[0], HasSubstr(c.told)) << c.name;
        EXPECT_FALSE(fs::is_regular_file(tools() / "ffmpeg")) << c.name;
    }
    // The folder is named, so the user knows where the problem is.
    fs::remove_all(tools());
    write_text(tools(), "x");
    Told told;
    provision_runtime(settings(), told.notices());
    ASSERT_EQ(told.errors.size(), 1u);
    EXPECT_THAT(told.errors[0], HasSubstr(tools().string()));
}

TEST_F(Provisioning, AMissingToolIsLoggedAloneAsFailedPermission) {
    auto zip = archive();
    zip.file("ffmpeg", kFakeTool).file("ffprobe", kFakeTool);
    publish(zip);
    LogCapture log;
    Told told;
    provision_runtime(settings(), told.notices());
    EXPECT_TRUE(told.errors.empty());
    EXPECT_THAT(log.text(), HasSubstr("设置权限失败：\"ffplay\" ->"));
    EXPECT_THAT(log.text(), Not(HasSubstr("设置权限失败：\"ffmpeg\"")));
    EXPECT_THAT(log.text(), Not(HasSubstr("设置权限失败：\"ffprobe\"")));
    EXPECT_EQ(mode_of(tools() / "ffprobe"), fs::perms(0755));
}

TEST_F(Provisioning, ASecondRequestDuringARunWaitsAndThenFindsTheTool) {
    auto zip = archive();
    zip.file("ffmpeg", kFakeTool).file("ffprobe", kFakeTool).file("ffplay", kFakeTool);
    publish(zip);
    auto s = settings();
    s.settle_pause = std::chrono::milliseconds(800);  // keeps the first run busy
    Told first, second;
    std::atomic<bool> warned{false};
    auto first_notices = first.notices();
    auto warn = first_notices.warning;
    first_notices.warning = [&](const std::string& text) {
        warn(text);
        warned = true;
    };
    std::thread one([&] { provision_runtime(s, first_notices); });
    while (!warned) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bool found_after_waiting = false;
    std::thread two([&] {
        provision_runtime(s, second.notices());
        found_after_waiting = mode_of(tools() / "ffplay") == fs::perms(0755);
    });
    one.join();
    two.join();
    EXPECT_TRUE(found_after_waiting) << "the second request returned before the run had finished";
    EXPECT_EQ(first.warnings.size(), 1u);
    EXPECT_TRUE(second.warnings.empty());
    EXPECT_TRUE(second.progress.empty());
}
