/*
 * Checks how the gateway's watermark_text call stores a text in a file below the temporary folder.
 * The fixture points TMPDIR at a fresh folder, and write() sends a text through the gateway and
 * decodes the path from its reply. The tests then inspect the disk directly for contents,
 * permission bits and what was removed or left alone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "gateway/api_gateway.h"
#include "test_support.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Points the temporary folder at a fresh one for the test's lifetime.
class WatermarkTextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        // Stays empty when TMPDIR was unset, so TearDown can tell that apart from a variable set
        // to an empty text.
        if (old != nullptr) saved_ = old;
        setenv("TMPDIR", tmp.path().c_str(), 1);
    }
    void TearDown() override {
        if (saved_)
            setenv("TMPDIR", saved_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    // Has to spell the folder as the gateway does, for example videotools-1000 for user id 1000,
    // since one test creates it beforehand.
    fs::path folder() const { return tmp.path() / ("videotools-" + std::to_string(getuid())); }
    std::string write(const std::string& text) {
        return decode_obj(api_gateway(env, "watermark_text", text, ""));
    }
    static mode_t mode(const fs::path& path) {
        // lstat looks at a link itself, not at its target. The zeroed struct makes a missing path
        // read as mode 0, which fails the comparisons.
        struct stat info {};
        lstat(path.c_str(), &info);
        return info.st_mode & 0777;
    }

    TempDir tmp;
    TempConfigHome home;
    RecordingSink sink;
    ScriptedDialogs dialogs;
    // Members are built in declaration order, so sink and dialogs must stay above env.
    GatewayEnv env{sink, dialogs};

  private:
    std::optional<std::string> saved_;
};

}  // namespace

TEST_F(WatermarkTextTest, KeepsEveryCharacterInAFileOnlyTheUserCanRead) {
    const std::string hostile[] = {"It's \"quoted\": a,b;c 100% \\ 中文 %{pts} [x]", "",
                                   "澄影视频工具箱", "line\none"};
    for (const auto& text : hostile) {
        std::string path = write(text);
        ASSERT_THAT(path, StartsWith(folder().string() + "/watermark-")) << text;
        EXPECT_EQ(read_text(path), text);
        EXPECT_EQ(mode(path), 0600u);
    }
    EXPECT_EQ(mode(folder()), 0700u);
    // Equal texts still get separate files.
    EXPECT_NE(write("same"), write("same"));
}

TEST_F(WatermarkTextTest, RefusesAFolderOthersCanWriteOrALink) {
    fs::create_directory(folder());
    // The umask can strip bits from a newly created folder; chmod sets exactly 0777.
    chmod(folder().c_str(), 0777);
    auto reply = api_gateway(env, "watermark_text", "x", "");
    EXPECT_THAT(reply, HasSubstr(R"("code":500)"));
    EXPECT_THAT(reply, HasSubstr("not private"));
    EXPECT_TRUE(fs::is_empty(folder()));

    fs::remove(folder());
    fs::create_directory(tmp.path() / "elsewhere", tmp.path());
    // With mode 0700 on the target, the link is the only thing left to refuse.
    chmod((tmp.path() / "elsewhere").c_str(), 0700);
    fs::create_directory_symlink(tmp.path() / "elsewhere", folder());
    EXPECT_THAT(api_gateway(env, "watermark_text", "x", ""), HasSubstr(R"("code":500)"));
    EXPECT_TRUE(fs::is_empty(tmp.path() / "elsewhere"));
}

TEST_F(WatermarkTextTest, RemovesItsOwnFilesOlderThanAnHour) {
    std::string old_file = write("old");
    std::string recent_file = write("recent");
    write_text(folder() / "other.txt", "not ours");
    auto two_hours_ago = fs::file_time_type::clock::now() - std::chrono::hours(2);
    fs::last_write_time(old_file, two_hours_ago);
    fs::last_write_time(folder() / "other.txt", two_hours_ago);

    // This write triggers the clean-up. Only old_file is both past the hour and named like a
    // watermark file; other.txt is as old but has a different name.
    std::string fresh = write("fresh");
    EXPECT_FALSE(fs::exists(old_file));
    EXPECT_TRUE(fs::exists(recent_file));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(folder() / "other.txt"));
}
