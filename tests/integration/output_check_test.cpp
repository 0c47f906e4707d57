// The check of a finished result with the real tool: what the tool reported
// writing against the file's size and its container's index, and a split's
// pieces decoded together.
#include "media/run/output_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "media_fixtures.h"

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace fs = std::filesystem;

namespace {

class OutputCheckTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        media = new TempDir;
        // Three seconds with sound, a key frame every second.
        make_sounding_clip(media->path() / "clip.mp4", "96x64", 3, 25);
    }
    static void TearDownTestSuite() { delete media; }
    static TempDir* media;

    // Runs the tool's copy into `name`; returns what its progress reported.
    WrittenAmount copied(const std::string& name, std::vector<std::string> options = {}) {
        std::vector<std::string> args = {
            "-hide_banner", "-y", "-i", (media->path() / "clip.mp4").string(), "-c", "copy"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"-progress", "pipe:1", (out.path() / name).string()});
        CapturedRun run = run_captured("ffmpeg", args);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        WrittenAmount reported;
        for (const auto& line : split_lines(run.out)) take_progress_line(reported, line);
        return reported;
    }
    OutputExpectation expected() const {
        return {3, "", {"-i", (media->path() / "clip.mp4").string(), "-c", "copy"}, {}};
    }
    Status check(const std::string& name, const WrittenAmount& reported) {
        return check_output(tool, (out.path() / name).string(), expected(), reported, nullptr);
    }

    TempDir out;
    Tool tool = installed_tool();
};
TempDir* OutputCheckTest::media = nullptr;

// A tool in the real one's place that notes each run's arguments.
std::string noting_tool(const fs::path& folder) {
    return make_fake_tool(
        folder / "ffmpeg",
        "printf '%s\\n' \"$*\" >> '" + (folder / "runs.txt").string() + "'\nexec ffmpeg \"$@\"\n");
}

}  // namespace

TEST_F(OutputCheckTest, TheProgressReportsTheBytesWritten) {
    WrittenAmount reported = copied("a.mkv");
    EXPECT_EQ(reported.frames, 75);
    EXPECT_EQ(reported.bytes, static_cast<int64_t>(fs::file_size(out.path() / "a.mkv")));
}

TEST_F(OutputCheckTest, AResultSmallerOrLargerThanTheToolWroteIsNotWhole) {
    for (const char* name : {"a.mkv", "a.mp4", "a.ts"}) {
        SCOPED_TRACE(name);
        WrittenAmount reported = copied(name);
        ASSERT_GT(reported.bytes, 0);
        EXPECT_TRUE(check(name, reported).ok()) << check(name, reported).error();
        for (int64_t off : {int64_t{-1}, int64_t{1}}) {
            WrittenAmount other = reported;
            other.bytes += off;
            Status checked = check(name, other);
            ASSERT_FALSE(checked.ok());
            EXPECT_THAT(checked.error(), StartsWith("the result is not whole: it holds "));
        }
    }
}

// Cut after the tool finished (as by a disk that dropped its end), with the
// tool's report of the whole: the size already tells, and without the size
// the index or the read-through does.
TEST_F(OutputCheckTest, AResultCutShortFailsEvenWhenTheSizeIsNotTold) {
    for (const char* name : {"a.mkv", "a.mp4", "a.avi", "a.mov"}) {
        SCOPED_TRACE(name);
        WrittenAmount reported = copied(name);
        const fs::path path = out.path() / name;
        fs::resize_file(path, fs::file_size(path) * 2 / 3);
        EXPECT_THAT(check(name, reported).error(), HasSubstr("not whole"));
        reported.bytes = -1;
        EXPECT_FALSE(check(name, reported).ok());
    }
}

TEST_F(OutputCheckTest, AResultShortOfTheFramesReportedFails) {
    for (const char* name : {"a.mkv", "a.mp4"}) {
        SCOPED_TRACE(name);
        WrittenAmount reported = copied(name);
        reported.frames += 5;
        EXPECT_THAT(check(name, reported).error(), HasSubstr("holds 75 of 80 frames"));
    }
}

TEST_F(OutputCheckTest, AWholeResultIsJudgedByItsIndexWithoutAReadThrough) {
    TempDir bin;
    Tool noting{noting_tool(bin.path()), bin.path().string()};
    for (const char* name : {"a.mkv", "a.mp4", "a.mov", "a.avi"}) {
        SCOPED_TRACE(name);
        fs::remove(bin.path() / "runs.txt");
        WrittenAmount reported = copied(name);
        Status checked =
            check_output(noting, (out.path() / name).string(), expected(), reported, nullptr);
        EXPECT_TRUE(checked.ok()) << checked.error();
        const std::string listed = read_text(bin.path() / "runs.txt");
        auto runs = split_lines(listed);
        ASSERT_EQ(runs.size(), 1u) << "one run decodes both ends";
        EXPECT_THAT(std::string(runs[0]), HasSubstr("-sseof -1"));
        EXPECT_THAT(std::string(runs[0]), Not(HasSubstr("-c copy")));
    }
}

TEST_F(OutputCheckTest, ASplitsPiecesAreDecodedInOneRunAndAPieceThatFailsIsNamed) {
    TempDir bin;
    Tool noting{noting_tool(bin.path()), bin.path().string()};
    WrittenAmount reported = copied("p_%3d.mp4", {"-map", "0", "-f", "segment", "-segment_time",
                                                  "1", "-reset_timestamps", "1"});
    std::vector<std::string> pieces;
    for (int k = 0; k < 3; ++k)
        pieces.push_back((out.path() / ("p_00" + std::to_string(k) + ".mp4")).string());
    for (const auto& piece : pieces) ASSERT_TRUE(fs::exists(piece)) << piece;
    auto lengths = check_pieces(noting, pieces, reported, nullptr);
    ASSERT_TRUE(lengths.ok()) << lengths.error();
    ASSERT_EQ(lengths->size(), 3u);
    for (double seconds : *lengths) EXPECT_NEAR(seconds, 1.0, 0.1);
    EXPECT_EQ(split_lines(read_text(bin.path() / "runs.txt")).size(), 1u)
        << "the ends of every piece decoded in one run, no read-through";

    // The middle piece's pictures replaced by noise of the same size: its
    // index is whole, its pictures do not decode.
    std::string middle = read_text(pieces[1]);
    const size_t data = middle.find("mdat") + 4;
    for (size_t k = data; k < middle.size() && k < data + 4000; ++k)
        middle[k] = static_cast<char>(k * 7);
    write_text(pieces[1], middle);
    auto refused = check_pieces(installed_tool(), pieces, reported, nullptr);
    ASSERT_FALSE(refused.ok());
    EXPECT_THAT(refused.error(), StartsWith("p_001.mp4: "));

    // A piece gone: the others fall short of what the tool reported.
    auto short_set = check_pieces(installed_tool(), {pieces[0], pieces[2]}, reported, nullptr);
    ASSERT_FALSE(short_set.ok());
    EXPECT_THAT(short_set.error(), HasSubstr("holds 50 of 75 frames"));
}
