#include "media/job_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "media/ffmpeg.h"
#include "platform/process.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// The pid of a process that has ended.
pid_t ended_pid() {
    std::string error;
    auto child = ChildProcess::start("true", {}, {}, error);
    pid_t pid = child->pid();
    child->wait();
    return pid;
}

}  // namespace

TEST(OutputKind, TellsFilesPatternsAndOtherTargetsApart) {
    struct Case {
        const char* output;
        OutputKind kind;
    } cases[] = {
        {"/v/a.mp4", OutputKind::one_file},
        {"a b.mp3", OutputKind::one_file},
        {"/v/100%.mp4", OutputKind::one_file},
        {"/v/a_分割_%3d.mp4", OutputKind::pattern},
        {"/v/frame%03d.png", OutputKind::pattern},
        {"/v%3d/a.mp4", OutputKind::one_file},
        {"-", OutputKind::other},
        {"pipe:1", OutputKind::other},
        {"/dev/null", OutputKind::other},
        {"rtmp://host/live", OutputKind::other},
    };
    for (const auto& c : cases) EXPECT_EQ(output_kind(c.output), c.kind) << c.output;
}

TEST(FreePattern, TakesANumberBeforeTheSplitMarkWhenAPieceExists) {
    TempDir dir;
    auto at = [&](const std::string& name) { return (dir.path() / name).string(); };
    const std::string pattern = at("a_分割_%3d.mp4");
    EXPECT_EQ(free_pattern(pattern), pattern) << "nothing there yet";
    write_text(at("a_分割_007.mp4"), "x");
    EXPECT_EQ(free_pattern(pattern), at("a (2)_分割_%3d.mp4"));
    write_text(at("a (2)_分割_000.mp4"), "x");
    EXPECT_EQ(free_pattern(pattern), at("a (3)_分割_%3d.mp4"));
    write_text(at("a_分割_x.mp4"), "x");  // not a piece: no digits
    write_text(at("part_12.mp4"), "x");
    EXPECT_EQ(free_pattern(at("part_%3d.mp4")), at("part (2)_%3d.mp4"));
    EXPECT_EQ(free_pattern(at("other_%3d.mp4")), at("other_%3d.mp4"));
}

TEST(StaleParts, OnlyThoseOfEndedProcessesGo) {
    TempDir dir;
    auto at = [&](const std::string& name) { return dir.path() / name; };
    std::string dead = std::to_string(ended_pid());
    std::string mine = std::to_string(getpid());
    const std::vector<std::string> names = {".x.part-" + dead + "-abc.mp4",
                                            ".x.part-" + mine + "-abc.mp4", ".x.part-1-abc.mp4",
                                            ".y.part-" + dead + "-abc.mp4", "x.mp4"};
    for (const auto& name : names) write_text(at(name), "x");
    remove_stale_parts(at("x.mp4").string());
    EXPECT_FALSE(fs::exists(at(".x.part-" + dead + "-abc.mp4")));
    for (size_t k = 1; k < names.size(); ++k) {
        const auto& kept = names[k];
        EXPECT_TRUE(fs::exists(at(kept))) << kept;
    }
}

TEST(PartPath, IsHiddenBesideTheTargetAndKeepsTheExtension) {
    std::string part = part_path("/v/my clip.mkv");
    EXPECT_THAT(part, ::testing::MatchesRegex("/v/\\.my clip\\.part-" + std::to_string(getpid()) +
                                              "-[a-z0-9]+\\.mkv"));
    EXPECT_NE(part, part_path("/v/my clip.mkv"));
}

TEST(ClaimFreeName, ParallelClaimsOfOneNameGetDistinctNames) {
    TempDir dir;
    const std::string wanted = (dir.path() / "same.mp4").string();
    write_text(wanted, "the user's");
    std::vector<std::thread> claimers;
    std::mutex mutex;
    std::set<std::string> taken;
    for (int i = 0; i < 8; ++i) {
        claimers.emplace_back([&, i] {
            std::string temporary = (dir.path() / ("t" + std::to_string(i))).string();
            write_text(temporary, std::to_string(i));
            auto name = claim_free_name(temporary, wanted);
            ASSERT_TRUE(name.ok()) << name.error();
            EXPECT_EQ(read_text(*name), std::to_string(i));
            std::lock_guard lock(mutex);
            taken.insert(*name);
        });
    }
    for (auto& claimer : claimers) claimer.join();
    EXPECT_EQ(taken.size(), 8u);
    for (int n = 2; n <= 9; ++n)
        EXPECT_TRUE(taken.count((dir.path() / ("same (" + std::to_string(n) + ").mp4")).string()));
    EXPECT_EQ(read_text(wanted), "the user's");
}

TEST(ReserveFreePath, NeverTakesAnExistingName) {
    TempDir dir;
    const std::string wanted = (dir.path() / "u_tmp.ts").string();
    write_text(wanted, "keep me");
    auto first = reserve_free_path(wanted);
    auto second = reserve_free_path(wanted);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(*first, (dir.path() / "u_tmp (2).ts").string());
    EXPECT_EQ(*second, (dir.path() / "u_tmp (3).ts").string());
    EXPECT_EQ(read_text(wanted), "keep me");
}

TEST(ExpectedOutputSeconds, FollowsTheCutOptions) {
    using Args = std::vector<std::string>;
    struct Case {
        const char* name;
        Args args;
        int64_t input;
        std::optional<int64_t> expected;
    } cases[] = {
        {"whole input", {"-i", "a.mp4", "-c", "copy", "o.mp4"}, 10, 10},
        {"unknown input", {"-i", "a.mp4", "o.mp4"}, 0, std::nullopt},
        {"unreadable input", {"-i", "a.mp4", "o.mp4"}, -1, std::nullopt},
        {"start", {"-ss", "2", "-i", "a.mp4", "o.mp4"}, 10, 8},
        {"start and length", {"-i", "a.mp4", "-ss", "00:00:02", "-t", "3", "o.gif"}, 10, 3},
        {"length past the end", {"-i", "a.mp4", "-t", "30", "o.mp4"}, 10, 10},
        {"start and end", {"-ss", "00:00:02.5", "-to", "00:00:05", "-i", "a.mp4", "o.mp4"}, 10, 2},
        {"end in milliseconds", {"-i", "a.mp4", "-to", "4000ms", "o.mp4"}, 10, 4},
        {"a still", {"-i", "a.mp4", "-vframes", "1", "o.jpg"}, 10, std::nullopt},
        {"frame count", {"-i", "a.mp4", "-frames:v", "5", "o.gif"}, 10, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expected_output_seconds(c.args, c.input), c.expected) << c.name;
}

TEST(ChildProcess, EndsItsGroupWhenCancelledAndIsWaitedOnce) {
    CancelScope scope;
    SpawnOptions options;
    options.scope = &scope;
    std::string error;
    // The shell's own child shares its group: cancelling ends both.
    auto child = ChildProcess::start("sh", {"-c", "sleep 30 & wait"}, options, error);
    ASSERT_TRUE(child) << error;
    EXPECT_TRUE(scope.cancel());
    EXPECT_EQ(child->wait(), -1);
    EXPECT_EQ(child->wait(), -1) << "the same answer again";
    // The group's last member is gone once its new parent has reaped it.
    for (int i = 0; i < 200 && kill(-child->pid(), 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(kill(-child->pid(), 0), -1) << "nothing left in the group";

    // A child started under a cancelled scope is ended at once.
    auto late = ChildProcess::start("sleep", {"30"}, options, error);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->wait(), -1);

    CancelScope finished;
    EXPECT_TRUE(finished.finish());
    EXPECT_FALSE(finished.cancel()) << "past its point of no return";
}

TEST(RunCaptured, EndsAToolThatOutlivesItsTimeLimit) {
    auto run = run_captured("sh", {"-c", "sleep 30 & echo started; wait"}, {},
                            std::chrono::milliseconds(300));
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.timed_out);
    EXPECT_EQ(run.out, "started\n");
    auto quick = run_captured("sh", {"-c", "echo done"}, {}, std::chrono::seconds(30));
    EXPECT_FALSE(quick.timed_out);
    EXPECT_EQ(quick.exit_status, 0);
}

TEST(PathArgument, NeverLooksLikeAnOption) {
    EXPECT_EQ(path_argument("-y"), "./-y");
    EXPECT_EQ(path_argument("a b.mp4"), "./a b.mp4");
    EXPECT_EQ(path_argument("./a.mp4"), "./a.mp4");
    EXPECT_EQ(path_argument("/v/-y.mp4"), "/v/-y.mp4");
}
