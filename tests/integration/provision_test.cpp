// Installing the encoder runtime from a signed archive on a loopback download server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "hostile_server.h"
#include "provision/runtime.h"
#include "provision/signed_download.h"
#include "provision_fixtures.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Has to match the folder that runtime_archive_url() puts into its address, or the server finds
// nothing to send.
const std::string kArchiveFolder = "运行环境";
// A script that can really be run and succeeds, so an installed copy can be started as well as
// compared.
const std::string kFakeTool = "#!/bin/sh\necho \"$0 $*\"\n";

// Bytes that do not compress, as a real program's mostly do not.
std::string random_bytes(size_t size, unsigned seed) {
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

// Points the system temporary folder at a folder of the test's own while alive.
class PrivateTmp : public TempDir {
  public:
    // The base class has already made its folder in the usual temporary place when TMPDIR is
    // changed to point at it.
    PrivateTmp() {
        if (const char* old = std::getenv("TMPDIR")) saved_ = old;
        setenv("TMPDIR", path().c_str(), 1);
    }
    ~PrivateTmp() {
        // Runs before the base class's destructor, so the setting is back before the folder object
        // goes. A variable that was not set before is removed, not left empty.
        if (saved_)
            setenv("TMPDIR", saved_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

  private:
    std::optional<std::string> saved_;
};

// Sets the recorded (uncompressed) size of the archive's only entry, in its
// local header and in the central directory, to a value that is a lie.
void misstate_size(const fs::path& archive, uint32_t size) {
    // Only the two recorded sizes change; the compressed data and its length stay as they were.
    // The archive has to be signed afterwards, or the signature check would stop it before
    // unpacking.
    std::string bytes = read_text(archive);
    auto put = [&](size_t at) {
        // ZIP stores numbers with the lowest byte first: 92160 is 0x16800 and is written as 00 68
        // 01 00.
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    };
    // Takes the first match of each header signature, which is enough only because the archive has
    // a single entry.
    size_t local = bytes.find(std::string("PK\x03\x04", 4));
    size_t central = bytes.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(local, std::string::npos);
    ASSERT_NE(central, std::string::npos);
    // The uncompressed size lies 22 bytes into the local header and 24 bytes into the central one,
    // whose extra version field shifts it by two.
    put(local + 22);
    put(central + 24);
    write_text(archive, bytes);
}

// What the user was told during one provisioning run.
struct Told {
    // Guards the lists in case a notice arrives on another thread. Tests read them without the
    // lock, but only after the run has returned or its thread was joined.
    std::mutex mutex;
    std::vector<std::string> warnings;
    std::vector<uint64_t> progress;
    std::vector<std::string> errors;
    std::vector<std::string> stages;
    RuntimeNotices notices() {
        // The order of the functions has to match the fields of RuntimeNotices: warning, progress,
        // error, stage. Each one captures this, so the Told object must outlive the run it listens
        // to.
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
            [this](const char* stage) {
                std::lock_guard lock(mutex);
                stages.push_back(stage);
            },
        };
    }
};

// Holds a key, a server and an empty program folder for each test. The usual path is archive(),
// then entries, then publish(), then provision_runtime() with settings() and a Told that records
// the notices; tests that need a fault change the archive, the settings or the tool folder in
// between.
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
        // Returned as a temporary, so the builder is created directly in the caller's variable and
        // never copied; two copies would both own the same open archive.
        return ZipBuilder(archive_path());
    }
    void publish(ZipBuilder& zip, bool sign = true) {
        // Closing comes first because the file and its final bytes exist only afterwards.
        zip.close();
        if (sign) key.sign(archive_path());
    }

    RuntimeSettings settings() const {
        RuntimeSettings s;
        s.tool_dir = (program.path() / "ffmpeg").string();
        s.archive_url = runtime_archive_url(server.base());
        s.signing_key = key.public_line();
        // No pause by default, to keep the tests quick; those about timing set their own.
        s.settle_pause = std::chrono::milliseconds(0);
        return s;
    }

    // Every file below the program folder, as relative names.
    std::vector<std::string> files_below(const fs::path& root) const {
        // A folder that does not exist reads the same as an empty one, so "nothing unpacked" can
        // be checked either way.
        if (!fs::exists(root)) return {};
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
    std::string big = random_bytes(3 * 1024 * 1024, 7919);
    auto zip = archive();
    // The first entry is big enough to make the percentage climb, and the second is packed with
    // bzip2, so both compression methods pass through the installer.
    zip.file("ffmpeg", kFakeTool + "#" + big)
        .file("ffprobe", kFakeTool, ZipBuilder::Name::raw, /*bzip2=*/true)
        .file("ffplay", kFakeTool);
    publish(zip);
    LogCapture log;
    Told told;
    provision_runtime(settings(), told.notices());

    EXPECT_EQ(told.warnings, std::vector<std::string>{"缺少必要的运行环境，正在进行下载安装"});
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(told.errors.empty()) << told.errors.front();
    ASSERT_FALSE(told.progress.empty());
    for (size_t i = 1; i < told.progress.size(); ++i)
        EXPECT_GT(told.progress[i], told.progress[i - 1]) << "one event per new percentage";
    EXPECT_EQ(told.progress.back(), 100u);
    // After the download the user learns it is being installed, then that it is done.
    EXPECT_EQ(told.stages, (std::vector<std::string>{"installing", "installed"}));
    for (const char* tool : {"ffmpeg", "ffprobe", "ffplay"}) {
        EXPECT_EQ(mode_of(tools() / tool), fs::perms(0755)) << tool;
        EXPECT_THAT(log.text(), HasSubstr(std::string("设置权限成功：\"") + tool + "\""));
    }
    // Comparing the full content catches chunks that were lost or swapped while unpacking.
    EXPECT_EQ(read_text(tools() / "ffmpeg"), kFakeTool + "#" + big);
    EXPECT_EQ(read_text(tools() / "ffprobe"), kFakeTool);
    auto run = run_captured((tools() / "ffprobe").string(), {"-v"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_THAT(log.text(), HasSubstr("ffmpeg not found"));
    // The exact list shows that neither the install marker nor the archive or a partial file was
    // left behind.
    EXPECT_EQ(
        files_below(program.path()),
        (std::vector<std::string>{"ffmpeg", "ffmpeg/ffmpeg", "ffmpeg/ffplay", "ffmpeg/ffprobe"}));

    // Present now: nothing is told or fetched again.
    fs::remove(archive_path());
    // With the archive gone from the server a second download could not succeed, so the silence
    // below means that none was tried.
    Told again;
    provision_runtime(settings(), again.notices());
    EXPECT_TRUE(again.warnings.empty());
    EXPECT_TRUE(again.progress.empty());
    EXPECT_TRUE(again.stages.empty());
}

TEST_F(Provisioning, DecodesGb18030AndUtf8FlaggedNames) {
    auto zip = archive();
    // Names without the UTF-8 flag have to be decoded as GB18030, and the flagged one taken as
    // UTF-8. The text file in 运行环境 has no folder entry of its own, so its parent folder must be
    // created for it.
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
    // This link is in place before the installation, unlike the one that comes as an archive
    // entry.
    fs::create_directory_symlink(outside.path(), tools() / "planted");
    auto zip = archive();
    // The order matters: "link" comes before "link/y" so that a link, if created, would be
    // followed; "ffmpeg" comes before the planted link and "ffprobe" after it, to show where
    // unpacking stops.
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

    // One check for three ways out: the absolute name, the entry below "link" and the entry below
    // "planted".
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
    // Refused names and link entries are only skipped and logged, while the planted link ends the
    // installation with an error.
    EXPECT_THAT(log.text(), HasSubstr("已跳过：../x"));
    EXPECT_THAT(log.text(), HasSubstr("已跳过：" + absolute));
    EXPECT_THAT(log.text(), HasSubstr("已跳过：link（符号链接）"));
}

TEST_F(Provisioning, NothingIsUnpackedWithoutAValidSignature) {
    SigningKey stranger;
    // One way to ruin a good publication; spoil runs after publish(), and told is a part of the
    // message that tells this cause from the others.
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
             // Writes a different archive in the same place but keeps the old signature file.
             auto zip = ZipBuilder(archive_path());
             zip.file("ffmpeg", "#!/bin/sh\necho changed\n");
             zip.close();
         },
         "签名校验失败"},
        {"signed by another key", [&] { stranger.sign(archive_path()); }, "受信任"},
        {"trusted comment altered",
         [&] {
             // Changes the trusted comment without touching the archive. The comment has a
             // signature of its own, so the change must be found even though the archive still
             // matches.
             fs::path sig = archive_path().string() + ".minisig";
             std::string text = read_text(sig);
             auto at = text.find("test build");
             text.replace(at, 10, "test built");
             write_text(sig, text);
         },
         "可信注释"},
        {"legacy unhashed signature", [&] { key.sign(archive_path(), true); }, "算法"},
    };
    // Every round starts from an empty place and a newly signed archive, so one case cannot affect
    // the next.
    for (const auto& c : cases) {
        fs::remove_all(tools());
        auto zip = archive();
        zip.file("ffmpeg", kFakeTool).file("ffprobe", kFakeTool);
        publish(zip);
        c.spoil();
        Told told;
        provision_runtime(settings(), told.notices());
        // Creating the folder is allowed, but nothing may be in it.
        EXPECT_TRUE(!fs::exists(tools()) || fs::is_empty(tools())) << c.name;
        ASSERT_EQ(told.errors.size(), 1u) << c.name;
        EXPECT_THAT(told.errors[0], HasSubstr("运行环境安装失败")) << c.name;
        EXPECT_THAT(told.errors[0], HasSubstr(c.told)) << c.name;
        ASSERT_FALSE(told.progress.empty()) << c.name;
        // A failed run has to end its progress with 0 even if higher values were told before.
        EXPECT_EQ(told.progress.back(), 0u) << c.name << ": the progress dialog closes";
        EXPECT_EQ(told.stages.back(), "failed") << c.name << ": the installation is over";
        EXPECT_EQ(std::count(told.stages.begin(), told.stages.end(), "installed"), 0) << c.name;
    }
}

TEST_F(Provisioning, WithoutASigningKeyNothingIsFetchedOrInstalled) {
    auto zip = archive();
    zip.file("ffmpeg", kFakeTool);
    publish(zip);
    // The archive and its signature are the same as in a successful run, so the changed setting
    // alone has to stop the installation.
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
        // The cases change either the settings or the disk, which is why prepare receives the
        // settings and runs after publishing.
        const char* name;
        std::function<void(RuntimeSettings&)> prepare;
        const char* told;
    };
    // The changed address affects the signature as well as the archive, and the message speaks of
    // the signature: it is fetched first.
    const Case cases[] = {
        {"archive not published", [&](RuntimeSettings& s) { s.archive_url += ".absent"; },
         "签名文件"},
        {"tool folder cannot be written",
         [&](RuntimeSettings&) { write_text(tools(), "a file where the folder belongs"); },
         "无法写入文件夹"},
    };
    for (const auto& c : cases) {
        // Also removes the plain file that the second case puts where the folder belongs.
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
        // If tools() is itself a file, a path below it counts as not found, so this gives false
        // and does not throw.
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
    // A tool missing from the archive is not told to the user as an error; only the log mentions
    // it, and the tools that are there still get their permissions.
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
    // Atomic because the first run's thread sets it while this thread is polling it.
    std::atomic<bool> warned{false};
    auto first_notices = first.notices();
    // Keeps the recording function and wraps it, so the warning is still recorded and also serves
    // as the sign that the first run has begun.
    auto warn = first_notices.warning;
    first_notices.warning = [&](const std::string& text) {
        warn(text);
        warned = true;
    };
    std::thread one([&] { provision_runtime(s, first_notices); });
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The second request must not start before the first holds the work, or it could become the
    // installing one itself.
    while (!warned && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(warned) << "the first run never began";
    // A plain bool is enough: it is read only after the thread that writes it was joined.
    bool found_after_waiting = false;
    std::thread two([&] {
        provision_runtime(s, second.notices());
        // Looks at the tool inside the thread, right after the second call returns; after both
        // joins the first run would be finished in any case.
        found_after_waiting = mode_of(tools() / "ffplay") == fs::perms(0755);
    });
    one.join();
    two.join();
    EXPECT_TRUE(found_after_waiting) << "the second request returned before the run had finished";
    // One warning between the two runs: the second waited, found the tool and fetched nothing.
    EXPECT_EQ(first.warnings.size(), 1u);
    EXPECT_TRUE(second.warnings.empty());
    EXPECT_TRUE(second.progress.empty());
}

TEST_F(Provisioning, HostileDownloadsEndInAToldErrorAndLeaveNothing) {
    const std::string k16(16 * 1024, 'z');
    // A reply that downloads without trouble but signs nothing. The cases that use it still end in
    // a download message, because the archive is fetched before the signature is verified.
    const PlannedReply signature{.body = "untrusted comment: a signature of a few lines\n"};
    const PlannedReply endless{.piece = k16,
                               .endless_after = UINT64_MAX,
                               .piece_size = 4096,
                               .pause = std::chrono::milliseconds(1)};
    // Announces 1000000 bytes, above both the 4096 allowed for a signature and the 262144 set for
    // the archive, so the announcement alone is enough to refuse it.
    const PlannedReply huge{.content_length = "1000000", .piece = k16, .endless_after = UINT64_MAX};
    // Ten bytes every 50 ms are about 200 bytes a second: never a full second of silence, but well
    // below the required 1024, so the speed rule has to end it.
    const PlannedReply trickle{.piece = "0123456789",
                               .endless_after = UINT64_MAX,
                               .piece_size = 10,
                               .pause = std::chrono::milliseconds(50)};
    // 2048 bytes every 40 ms are about 51200 a second, fast enough for the speed rule. In three
    // seconds that is about 153600 of the announced 200000 bytes, which is also below the size
    // limit, so only the overall time can end it.
    const PlannedReply never_done{.content_length = "200000",
                                  .piece = std::string(2048, 'y'),
                                  .endless_after = 200000,
                                  .piece_size = 2048,
                                  .pause = std::chrono::milliseconds(40)};
    // Holds its reply back for 60 seconds, so the stall limit of one second is reached long
    // before.
    const PlannedReply silent{.content_length = "5000", .hold_first = std::chrono::seconds(60)};
    struct Case {
        const char* name;
        PlannedReply signature;
        PlannedReply archive;
        std::string told;
    };
    const Case cases[] = {
        {"endless signature", endless, {}, "无法获取签名文件（文件过大：超过上限 4096 字节）"},
        {"signature announced huge",
         huge,
         {},
         "无法获取签名文件（文件过大：服务器声明 1000000 字节，上限为 4096 字节）"},
        {"endless archive", signature, endless, "下载失败（文件过大：超过上限 262144 字节）"},
        {"archive announced huge", signature, huge,
         "下载失败（文件过大：服务器声明 1000000 字节，上限为 262144 字节）"},
        {"trickling archive", signature, trickle,
         "下载失败（下载速度过慢：1 秒内平均每秒不足 1024 字节）"},
        {"archive that is never done", signature, never_done, "下载失败（下载超时：超过 3 秒）"},
        {"silent archive", signature, silent, "下载失败（下载停滞：服务器 1 秒没有发送数据）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set up before the run, so that the download's temporary files land in this folder, where
        // leftovers can be counted.
        PrivateTmp tmp;
        HostileServer hostile;
        hostile.plan("/rt.zip.minisig", c.signature);
        hostile.plan("/rt.zip", c.archive);
        auto s = settings();
        // The signature is requested at the same address with ".minisig" added, which is why two
        // replies are planned.
        s.archive_url = hostile.url("/rt.zip");
        // 256 * 1024 is the 262144 named in the expected messages; changing it means changing them
        // too.
        s.limits.max_bytes = 256 * 1024;
        s.limits.stall_timeout_seconds = 1;
        s.limits.low_speed_seconds = 1;
        s.limits.overall_timeout_seconds = 3;  // also keeps a case that is not cut off from hanging
        Told told;
        provision_runtime(s, told.notices());

        ASSERT_EQ(told.errors.size(), 1u);
        EXPECT_THAT(told.errors[0], HasSubstr("运行环境安装失败：" + c.told));
        // A run that fails at the signature may have told no progress at all, so the last value is
        // checked only if there is one.
        if (!told.progress.empty()) EXPECT_EQ(told.progress.back(), 0u) << "the dialog closes";
        EXPECT_EQ(told.stages, std::vector<std::string>{"failed"})
            << "a download that fails installs nothing";
        EXPECT_EQ(files_below(tools()), std::vector<std::string>{}) << "nothing unpacked";
        EXPECT_EQ(files_below(tmp.path()), std::vector<std::string>{}) << "nothing downloaded kept";
        // The counts below mean something only once the server has stopped sending.
        ASSERT_TRUE(hostile.quiet_by(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
        // Far above the limits on purpose, because the server also counts bytes that were on their
        // way when the client gave up.
        EXPECT_LT(hostile.sent("/rt.zip") + hostile.sent("/rt.zip.minisig"), 64u * 1024 * 1024);
    }
}

TEST_F(Provisioning, UnpackingStopsAtTheLimitsAndTheNextStartTriesAgain) {
    struct Case {
        const char* name;
        std::function<void()> build;
        std::string told;
        std::vector<std::string> left;  // the tool folder afterwards
    };
    // Each archive carries a valid signature, so the unpacking limits and not the signature check
    // have to stop it.
    const Case cases[] = {
        {"entries past the total",
         [&] {
             auto zip = archive();
             // Two entries of 61440 bytes: the first fits into the limit of 102400, both together
             // make 122880. The first tool therefore stays, and the message names the second.
             zip.file("ffmpeg", random_bytes(60 * 1024, 1))
                 .file("ffprobe", random_bytes(60 * 1024, 2));
             publish(zip);
         },
         "压缩包解压后的总大小超过上限 102400 字节，在 ffprobe 处停止",
         {".install-incomplete", "ffmpeg"}},
        {"an entry of absurd ratio",
         [&] {
             auto zip = archive();
             // Eight megabytes of zeros shrink to a few kilobytes. They would also break the total
             // limit, but the message expected is the one about the ratio.
             zip.file("ffmpeg", std::string(8 * 1024 * 1024, '\0'))
                 .file("ffprobe", random_bytes(1024, 3));
             publish(zip);
         },
         "压缩包中的 ffmpeg 压缩比异常，已停止解压",
         {".install-incomplete"}},
        {"an entry larger than recorded",
         [&] {
             auto zip = archive();
             zip.file("ffmpeg", std::string(2 * 1024 * 1024, '\0'));
             zip.close();
             // The recorded 92160 bytes lie below the limit of 102400, so the false size is found
             // only by unpacking, which yields 2 MiB.
             misstate_size(archive_path(), 90 * 1024);
             // Signed after the change, because publish() would have signed the honest bytes.
             key.sign(archive_path());
         },
         "压缩包中的 ffmpeg 已损坏",
         {".install-incomplete"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(tools());
        c.build();
        auto s = settings();
        // Only this run gets the small limit; the repeat below uses settings() with the normal
        // ones.
        s.unpack_limits.max_total_bytes = 100 * 1024;
        Told told;
        provision_runtime(s, told.notices());
        ASSERT_EQ(told.errors.size(), 1u);
        EXPECT_THAT(told.errors[0], HasSubstr("运行环境安装失败：" + c.told));
        // The marker remains in every case, and complete entries may stay beside it, but a refused
        // entry leaves no partial file.
        EXPECT_EQ(files_below(tools()), c.left) << "no part of a refused entry stays";

        // The marker is still there: the next start installs a good archive.
        auto good = archive();
        good.file("ffmpeg", kFakeTool).file("ffprobe", kFakeTool).file("ffplay", kFakeTool);
        publish(good);
        Told again;
        provision_runtime(settings(), again.notices());
        EXPECT_TRUE(again.errors.empty());
        EXPECT_EQ(files_below(tools()), (std::vector<std::string>{"ffmpeg", "ffplay", "ffprobe"}));
        // In the first case a finished ffmpeg was already there, and its content has to be
        // replaced and not kept.
        EXPECT_EQ(read_text(tools() / "ffmpeg"), kFakeTool);
    }
}

TEST_F(Provisioning, AnInstallCutShortIsInstalledAgainAtTheNextStart) {
    // Differs from kFakeTool, so the content of ffmpeg shows afterwards whether it was installed
    // again.
    const std::string old_tool = "#!/bin/sh\necho old\n";
    struct Case {
        const char* name;
        std::function<void()> leave;  // what the earlier run left behind
        bool installs;
    };
    // An installation counts as unfinished when a tool that is present is not executable or the
    // marker exists. The last case has ffmpeg alone and counts as finished, so missing companions
    // are no reason to download again.
    const Case cases[] = {
        {"a tool left not executable",
         [&] {
             write_text(tools() / "ffmpeg", old_tool);
             fs::permissions(tools() / "ffmpeg", fs::perms(0644));
         },
         true},
        {"a second tool left not executable",
         [&] {
             write_text(tools() / "ffmpeg", old_tool);
             fs::permissions(tools() / "ffmpeg", fs::perms(0755));
             write_text(tools() / "ffprobe", old_tool);
             fs::permissions(tools() / "ffprobe", fs::perms(0600));
         },
         true},
        {"the marker of an unfinished install",
         [&] {
             write_text(tools() / "ffmpeg", old_tool);
             fs::permissions(tools() / "ffmpeg", fs::perms(0755));
             write_text(tools() / kInstallMarker, "");
         },
         true},
        {"the marker and a part of an entry",
         [&] {
             write_text(tools() / "ffmpeg", old_tool);
             fs::permissions(tools() / "ffmpeg", fs::perms(0755));
             write_text(tools() / kInstallMarker, "");
             // The remains of an entry cut off while being written; the exact file list below
             // requires the new installation to clear it away.
             write_text(tools() / ".ffprobe.part-0123456789ab", "half");
         },
         true},
        {"a finished install",
         [&] {
             write_text(tools() / "ffmpeg", old_tool);
             fs::permissions(tools() / "ffmpeg", fs::perms(0755));
         },
         false},
    };
    auto zip = archive();
    zip.file("ffmpeg", kFakeTool).file("ffprobe", kFakeTool).file("ffplay", kFakeTool);
    publish(zip);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(tools());
        fs::create_directories(tools());
        c.leave();
        Told told;
        provision_runtime(settings(), told.notices());
        EXPECT_TRUE(told.errors.empty());
        // The warning stands for the start of a download: one when the runtime is installed again,
        // none when it is left alone.
        EXPECT_EQ(told.warnings.size(), c.installs ? 1u : 0u);
        EXPECT_EQ(read_text(tools() / "ffmpeg"), c.installs ? kFakeTool : old_tool);
        EXPECT_EQ(mode_of(tools() / "ffmpeg"), fs::perms(0755));
        if (c.installs)
            EXPECT_EQ(files_below(tools()),
                      (std::vector<std::string>{"ffmpeg", "ffplay", "ffprobe"}));
    }
}

TEST_F(Provisioning, AToolIsExecutableFromTheMomentItHasItsName) {
    auto zip = archive();
    zip.file("ffmpeg", kFakeTool).file("ffprobe", kFakeTool).file("ffplay", kFakeTool);
    publish(zip);
    auto s = settings();
    // The permission step comes only after this pause: a tool seen before it
    // ends was made executable by the unpacking itself.
    s.settle_pause = std::chrono::milliseconds(1500);
    // Set by the installing thread as its last step, which ends the polling below.
    std::atomic<bool> finished{false};
    std::thread run([&] {
        Told told;
        provision_runtime(s, told.notices());
        finished = true;
    });
    std::vector<std::string> seen;
    // Using the error code keeps status() from throwing while a tool does not exist yet, which is
    // normal for the first rounds.
    std::error_code error;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!finished && std::chrono::steady_clock::now() < until) {
        for (const char* tool : {"ffmpeg", "ffprobe", "ffplay"}) {
            auto status = fs::status(tools() / tool, error);
            if (error || status.type() != fs::file_type::regular) continue;
            // Only the first sighting of a tool counts, since a later look could find permissions
            // that the separate permission step had set by then.
            if (std::find(seen.begin(), seen.end(), tool) != seen.end()) continue;
            EXPECT_EQ(status.permissions() & fs::perms::mask, fs::perms(0755)) << tool;
            seen.push_back(tool);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    run.join();
    // Proves that the permission check ran for each of the three tools; without it the test would
    // also pass if none had been seen.
    EXPECT_EQ(seen.size(), 3u);
}
