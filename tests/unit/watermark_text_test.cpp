/*
 * Checks that the gateway's "watermark_text" call stores a text in a file of its own and replies
 * with that file's path. The fixture points TMPDIR at a temporary folder, so the files land under
 * folder(), and each test then looks at them on disk. A file's life is tied to the job id passed
 * along or, without one, to the GatewayEnv, so the tests open extra environments in inner scopes
 * and check what is left once those end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "gateway/api_gateway.h"
#include "platform/work_files.h"
#include "test_support.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Points the temporary folder at a fresh one for the test's lifetime.
class WatermarkTextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The old value is copied before setenv, which may overwrite the storage that getenv's
        // pointer refers to. When TMPDIR was unset, saved_ stays empty and TearDown unsets it
        // again instead of leaving an empty value behind.
        const char* old = std::getenv("TMPDIR");
        if (old != nullptr) saved_ = old;
        setenv("TMPDIR", tmp.path().c_str(), 1);
    }
    void TearDown() override {
        if (saved_)
            setenv("TMPDIR", saved_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    fs::path folder() const { return tmp.path() / ("videotools-" + std::to_string(getuid())); }
    std::string write(const std::string& text, const std::string& job = "") {
        return write_in(env, text, job);
    }
    static std::string write_in(GatewayEnv& in, const std::string& text, const std::string& job) {
        return decode_obj(api_gateway(in, "watermark_text", text, job));
    }
    static mode_t mode(const fs::path& path) {
        // lstat does not follow a link, so a link in place of the file would show its own mode. If
        // the call fails, the zeroed struct gives mode 0, which matches none of the expected
        // modes.
        struct stat info {};
        lstat(path.c_str(), &info);
        return info.st_mode & 0777;
    }

    TempDir tmp;
    TempConfigHome home;
    RecordingSink sink;
    ScriptedDialogs dialogs;
    // Declared after the sink and dialogs it is built from, so it is destroyed before them and
    // before the two temporary folders. TearDown has already restored TMPDIR by then.
    GatewayEnv env{sink, dialogs};

  private:
    std::optional<std::string> saved_;
};

}  // namespace

TEST_F(WatermarkTextTest, KeepsEveryCharacterInAFileOnlyTheUserCanRead) {
    // The empty text must get a file as well, and the line break must come back unchanged.
    const std::string hostile[] = {"It's \"quoted\": a,b;c 100% \\ 中文 %{pts} [x]", "",
                                   "澄影视频工具箱", "line\none"};
    for (const auto& text : hostile) {
        std::string path = write(text);
        ASSERT_THAT(path, StartsWith(folder().string() + "/.vt-" + std::to_string(getpid()) + "-"))
            << text;
        EXPECT_EQ(read_text(path), text);
        EXPECT_EQ(mode(path), 0600u);
    }
    EXPECT_EQ(mode(folder()), 0700u);
    EXPECT_NE(write("same"), write("same"));
}

TEST_F(WatermarkTextTest, RefusesAFolderOthersCanWriteOrALink) {
    fs::create_directory(folder());
    // create_directory's mode is cut down by the umask, so the open mode is set explicitly.
    chmod(folder().c_str(), 0777);
    auto reply = api_gateway(env, "watermark_text", "x", "");
    EXPECT_THAT(reply, HasSubstr(R"("code":500)"));
    EXPECT_THAT(reply, HasSubstr("not private"));
    EXPECT_TRUE(fs::is_empty(folder()));

    fs::remove(folder());
    fs::create_directory(tmp.path() / "elsewhere", tmp.path());
    // The link's target is a private folder, so only the link itself can be the reason for the
    // refusal.
    chmod((tmp.path() / "elsewhere").c_str(), 0700);
    fs::create_directory_symlink(tmp.path() / "elsewhere", folder());
    EXPECT_THAT(api_gateway(env, "watermark_text", "x", ""), HasSubstr(R"("code":500)"));
    EXPECT_TRUE(fs::is_empty(tmp.path() / "elsewhere"));
}

// A text watermark's file belongs to the job it was written for: however old
// it grows while a long batch runs, no later writer and no cleaning of ended
// programs' files touches it; it goes when that job's run ends, and one
// written for no job when its environment ends.
TEST_F(WatermarkTextTest, EachFileLastsAsLongAsItsJobWhateverItsAge) {
    std::string first = write("first", "job-1");
    std::string second = write("second", "job-2");
    std::string batch_wide = write("for every job");
    auto two_hours_ago = fs::file_time_type::clock::now() - std::chrono::hours(2);
    for (const auto& path : {first, second, batch_wide}) fs::last_write_time(path, two_hours_ago);

    {
        ScriptedDialogs other_dialogs;
        GatewayEnv other{sink, other_dialogs};
        std::string others = write_in(other, "another instance's", "");
        // Runs while the second environment is still alive, so its file must survive. The closing
        // brace then ends that environment, and the checks below show that this leaves the files
        // of env alone.
        remove_listed_leftovers(false);
        EXPECT_TRUE(fs::exists(others));
    }
    EXPECT_EQ(read_text(first), "first");
    EXPECT_EQ(read_text(second), "second");
    EXPECT_EQ(read_text(batch_wide), "for every job");

    // A run that cannot even start still ends, and takes its job's file along.
    api_gateway(env, "run_ffmpeg", "job-1", "not an argument list");
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
    EXPECT_TRUE(fs::exists(batch_wide));
}

TEST_F(WatermarkTextTest, AFileIsListedForTheNextStartAndGoesWithItsEnvironment) {
    std::string path;
    {
        ScriptedDialogs own_dialogs;
        GatewayEnv own{sink, own_dialogs};
        path = write_in(own, "kept", "");
        auto list =
            home.state_folder() / "videotools" / "work" / (std::to_string(getpid()) + ".list");
        EXPECT_THAT(read_text(list), HasSubstr(path + "\n"));
        EXPECT_TRUE(fs::exists(path));
    }
    EXPECT_FALSE(fs::exists(path));
    // is_empty throws for a path that does not exist, so the folder itself has to outlast its
    // files.
    EXPECT_TRUE(fs::is_empty(folder()));
}
