#include "media/run/job_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "media/files/path_parts.h"
#include "media/run/ffmpeg.h"
#include "platform/process.h"
#include "test_support.h"

namespace fs = std::filesystem;

TEST(OutputKind, TellsFilesPatternsAndOtherTargetsApart) {
    using Args = std::vector<std::string>;
    const Args segment = {"-i", "/v/a.mp4", "-c", "copy", "-f", "segment"};
    auto with = [](Args args, const std::string& output) {
        args.push_back(output);
        return args;
    };
    struct Case {
        Args args;
        OutputKind kind;
    } cases[] = {
        {{"-i", "/v/a.mkv", "/v/a.mp4"}, OutputKind::one_file},
        {{"-i", "a.mkv", "a b.mp3"}, OutputKind::one_file},
        {{"-i", "/v/100%.mkv", "/v/100%.mp4"}, OutputKind::one_file},
        // A name holding "%d" is one file wherever the format writes one.
        {{"-i", "/v/a%d.mp4", "-c", "copy", "/v/a%d.mkv"}, OutputKind::one_file},
        {{"-i", "/v/a%d.mp4", "/v/a%d_分割_%3d.mp4"}, OutputKind::one_file},
        {with(segment, "/v/a_分割_%3d.mp4"), OutputKind::pattern},
        {with(segment, "/v/a%%d_分割_%3d.mp4"), OutputKind::pattern},
        {with(segment, "/v/no field.mp4"), OutputKind::pattern},
        {{"-i", "/v/a.mp4", "/v/frame%03d.png"}, OutputKind::pattern},
        {{"-i", "/v/a.mp4", "-f", "image2", "/v/frame%03d.jpg"}, OutputKind::pattern},
        {{"-i", "/v/a.mp4", "-frames:v", "1", "/v/still.png"}, OutputKind::one_file},
        {{"-i", "/v/a.mp4", "/v%3d/a.png"}, OutputKind::one_file},
        // An input's format is no output's.
        {{"-f", "concat", "-i", "/v/list.txt", "-c", "copy", "/v/a.mp4"}, OutputKind::one_file},
        // Where a file lies makes it no less a file of the job's.
        {{"-i", "/dev/shm/a.mp4", "-c", "copy", "/dev/shm/a.mkv"}, OutputKind::one_file},
        {with(segment, "/dev/shm/a_分割_%3d.mp4"), OutputKind::pattern},
        {{"-i", "/v/a.mp4", "/dev/a.mkv"}, OutputKind::one_file},
        {{"-i", "/v/a.mp4", "/v/x://y.mkv"}, OutputKind::one_file},
        {{"-i", "/v/a.mp4", "-"}, OutputKind::other},
        {{"-i", "/v/a.mp4", "pipe:1"}, OutputKind::other},
        {{"-i", "/v/a.mp4", "-f", "null", "-"}, OutputKind::other},
        {{"-i", "/v/a.mp4", "-f", "null", "/v/nothing.mp4"}, OutputKind::other},
        {{"-i", "/v/a.mp4", "/dev/null"}, OutputKind::other},
        {{"-i", "/v/a.mp4", "-f", "flv", "rtmp://host/live"}, OutputKind::other},
        {{}, OutputKind::other},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& arg : c.args) shown += arg + " ";
        EXPECT_EQ(output_kind(c.args), c.kind) << shown;
    }
}

TEST(NumberedPattern, ReadsTheNameTheWayTheToolNumbersIt) {
    struct Case {
        const char* text;
        bool read;
        const char* folder;
        const char* before;
        const char* after;
        const char* piece_7;  // the tool's name for piece 7
    } cases[] = {
        {"/v/a_分割_%3d.mp4", true, "/v", "a_分割_", ".mp4", "/v/a_分割_007.mp4"},
        {"/v/frame%03d.png", true, "/v", "frame", ".png", "/v/frame007.png"},
        {"/v/%d.png", true, "/v", "", ".png", "/v/7.png"},
        {"a%3d", true, "", "a", "", "a007"},
        {"/v/a%%d_分割_%3d.mp4", true, "/v", "a%d_分割_", ".mp4", "/v/a%d_分割_007.mp4"},
        {"/v/100%%_分割_%3d.mp4", true, "/v", "100%_分割_", ".mp4", "/v/100%_分割_007.mp4"},
        {"/v/%%s %%%%_%3d.m%%p4", true, "/v", "%s %%_", ".m%p4", "/v/%s %%_007.m%p4"},
        {"/50%%/x_%3d.mp4", true, "/50%", "x_", ".mp4", "/50%/x_007.mp4"},
        {"/v/a_%3d_%3d.mp4", false},
        {"/v/a.mp4", false},
        {"/v/100%_%3d.mp4", false},
        {"/v/a%s_%3d.mp4", false},
        {"/v/a_%3d.mp4%", false},
        {"/v%3d/a.mp4", false},
        {"/v%3d/a_%3d.mp4", false},
        {"/v/a%%d.mp4", false},
    };
    for (const auto& c : cases) {
        auto pattern = read_pattern(c.text);
        ASSERT_EQ(pattern.has_value(), c.read) << c.text;
        if (!pattern) continue;
        EXPECT_EQ(pattern->folder, c.folder) << c.text;
        EXPECT_EQ(pattern->before, c.before) << c.text;
        EXPECT_EQ(pattern->after, c.after) << c.text;
        EXPECT_EQ(pattern->piece(7), c.piece_7) << c.text;
        EXPECT_EQ(pattern->text(), c.text) << "written back as read";
    }
    EXPECT_EQ(read_pattern("/v/a_%3d.mp4")->piece(1234), "/v/a_1234.mp4");
    EXPECT_EQ(pattern_literal("a%d 100% %%"), "a%%d 100%% %%%%");
}

TEST(ClaimPieceSet, TakesANumberBeforeTheSplitMarkWhenAPieceExists) {
    TempDir dir;
    auto at = [&](const std::string& name) { return (dir.path() / name).string(); };
    int jobs = 0;
    // One finished piece in a work folder of its own, claimed for the pattern.
    auto claim = [&](const std::string& pattern) {
        std::string work = at("work" + std::to_string(++jobs));
        fs::create_directory(work);
        std::string name = file_name_of(pattern);
        // Swaps the field for 000 by cutting three characters from the percent sign on, so
        // "part_%3d.mp4" gives "part_000.mp4". Patterns passed in here must therefore use %3d; the
        // four characters of %03d would leave a stray "d".
        write_text(
            work + "/" + name.substr(0, name.find('%')) + "000" + name.substr(name.find('%') + 3),
            "piece");
        auto claimed = claim_piece_set(work + "/" + name, pattern);
        return claimed.ok() ? *claimed : "failed: " + claimed.error();
    };
    const std::string pattern = at("a_分割_%3d.mp4");
    write_text(at("a_分割_x.mp4"), "x");  // not a piece: no digits
    EXPECT_EQ(claim(pattern), pattern) << "nothing there yet";
    write_text(at("a_分割_007.mp4"), "x");
    EXPECT_EQ(claim(pattern), at("a (2)_分割_%3d.mp4")) << "any piece of a pattern takes it";
    EXPECT_EQ(claim(pattern), at("a (3)_分割_%3d.mp4"));
    write_text(at("part_12.mp4"), "x");
    EXPECT_EQ(claim(at("part_%3d.mp4")), at("part (2)_%3d.mp4")) << "without a split mark";
    EXPECT_EQ(claim(at("other_%3d.mp4")), at("other_%3d.mp4"));
}

TEST(ClaimPieceSet, NamesWithPercentSignsAreFoundNumberedAndToldAsTheyAre) {
    TempDir dir;
    auto at = [&](const std::string& name) { return (dir.path() / name).string(); };
    auto pattern_of = [&](const std::string& head) {
        return pattern_literal(at(head)) + "%3d.mp4";
    };
    for (const std::string name : {"a%d", "100%", "%s %%"}) {
        SCOPED_TRACE(name);
        std::string work = at("work " + std::to_string(std::hash<std::string>{}(name)));
        fs::create_directory(work);
        for (const char* number : {"000", "001"})
            write_text(work + "/" + name + "_分割_" + number + ".mp4", number);
        write_text(at(name + "_分割_000.mp4"), "the user's");
        auto claimed = claim_piece_set(pattern_literal(work + "/" + name + "_分割_") + "%3d.mp4",
                                       pattern_of(name + "_分割_"));
        ASSERT_TRUE(claimed.ok()) << claimed.error();
        EXPECT_EQ(*claimed, pattern_of(name + " (2)_分割_"));
        EXPECT_THAT(pieces_of(*claimed), ::testing::ElementsAre(at(name + " (2)_分割_000.mp4"),
                                                                at(name + " (2)_分割_001.mp4")));
        EXPECT_EQ(read_text(at(name + " (2)_分割_001.mp4")), "001");
        EXPECT_EQ(read_text(at(name + "_分割_000.mp4")), "the user's");
    }
}

TEST(PartPath, IsAShortHiddenWorkNameBesideTheTargetAndKeepsTheExtension) {
    std::string part = part_path("/v/my clip.mkv");
    // The process id and eight further characters keep work names apart. The extension stays last
    // because ffmpeg picks the container from it.
    EXPECT_THAT(part, ::testing::MatchesRegex("/v/\\.vt-" + std::to_string(getpid()) +
                                              "-[a-z0-9]{8}\\.part\\.mkv"));
    EXPECT_NE(part, part_path("/v/my clip.mkv"));
    // The longest name a file system allows (255 bytes) still has a work name
    // that fits: its length does not depend on the target's.
    std::string longest = std::string(251, 'n') + ".mp4";
    // The parts add up to less: 4 for ".vt-", up to 7 for the process id on Linux, 1 for the dash,
    // 8 for the characters, 5 for ".part" and 4 for ".mp4" make 29.
    EXPECT_LE(file_name_of(part_path("/v/" + longest)).size(), 40u);
}

TEST(ClaimPieceSet, MovesAWholeSetAndNeverMixesItWithAnotherJobsPieces) {
    TempDir dir;
    auto at = [&](const std::string& name) { return (dir.path() / name).string(); };
    auto make_set = [&](const std::string& folder, const std::string& mark, int count) {
        fs::create_directory(at(folder));
        for (int i = 0; i < count; ++i)
            write_text(at(folder + "/a_分割_00" + std::to_string(i) + ".mp4"), mark);
        return at(folder + "/a_分割_%3d.mp4");
    };
    const std::string wanted = at("a_分割_%3d.mp4");

    auto first = claim_piece_set(make_set("w1", "first", 3), wanted);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(*first, wanted);
    // A second set finds the names taken and goes, whole, to the next pattern.
    auto second = claim_piece_set(make_set("w2", "second", 4), wanted);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(*second, at("a (2)_分割_%3d.mp4"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(read_text(at("a_分割_00" + std::to_string(i) + ".mp4")), "first");
    // The second set had a piece 003 whose name was free under the first pattern. Moved there, it
    // would have passed for a piece of the first set.
    EXPECT_FALSE(fs::exists(at("a_分割_003.mp4")));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(read_text(at("a (2)_分割_00" + std::to_string(i) + ".mp4")), "second");
    EXPECT_TRUE(fs::is_empty(at("w1")));
    EXPECT_TRUE(fs::is_empty(at("w2")));
}

TEST(ClaimPieceSet, ParallelSetsForOnePatternStayWhole) {
    TempDir dir;
    auto at = [&](const std::string& name) { return (dir.path() / name).string(); };
    const std::string wanted = at("v_分割_%3d.mp4");
    std::vector<std::thread> claimers;
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> claimed;
    for (int job = 0; job < 6; ++job) {
        std::string folder = at("job" + std::to_string(job));
        fs::create_directory(folder);
        // Sizes from 2 to 7 and the job number as content make it show when a set has lost, gained
        // or swapped a piece.
        for (int i = 0; i < 2 + job; ++i)
            write_text(folder + "/v_分割_00" + std::to_string(i) + ".mp4", std::to_string(job));
        claimers.emplace_back([&, job, folder] {
            auto pattern = claim_piece_set(folder + "/v_分割_%3d.mp4", wanted);
            // ASSERT leaves just this lambda, not the test; the failed job then adds no pattern
            // and is missed by the count of six at the end.
            ASSERT_TRUE(pattern.ok()) << pattern.error();
            std::lock_guard lock(mutex);
            claimed.emplace_back(job, *pattern);
        });
    }
    for (auto& claimer : claimers) claimer.join();
    std::set<std::string> patterns;
    for (const auto& [job, pattern] : claimed) {
        patterns.insert(pattern);
        auto pieces = pieces_of(pattern);
        EXPECT_EQ(pieces.size(), static_cast<size_t>(2 + job)) << pattern;
        for (const auto& piece : pieces) EXPECT_EQ(read_text(piece), std::to_string(job)) << piece;
    }
    EXPECT_EQ(patterns.size(), 6u);
}

TEST(ClaimFreeName, AddsANumberBeforeTheExtension) {
    TempDir dir;
    auto at = [&](const char* name) { return (dir.path() / name).string(); };
    fs::create_directory(dir.path() / "x.y");
    for (const char* name : {"a.mp4", "a (2).mp4", "clip", ".hidden", "x.y/clip", "b_合并_1.mp4"})
        write_text(at(name), "taken");
    struct Case {
        std::string path;
        std::string free;
    } cases[] = {
        {at("new.mp4"), at("new.mp4")},       {at("a.mp4"), at("a (3).mp4")},
        {at("clip"), at("clip (2)")},         {at(".hidden"), at(".hidden (2)")},
        {at("x.y/clip"), at("x.y/clip (2)")}, {at("b_合并_1.mp4"), at("b_合并_1 (2).mp4")},
    };
    for (const auto& c : cases) {
        std::string temporary = at("result.part");
        write_text(temporary, "made");
        auto name = claim_free_name(temporary, c.path);
        ASSERT_TRUE(name.ok()) << name.error();
        EXPECT_EQ(*name, c.free);
        EXPECT_EQ(read_text(c.free), "made");
        fs::remove(c.free);
    }
}

TEST(ClaimFreeName, CountsADanglingLinkAsTaken) {
    TempDir dir;
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "out.mp4");
    write_text((dir.path() / "made").string(), "made");
    auto name = claim_free_name((dir.path() / "made").string(), (dir.path() / "out.mp4").string());
    ASSERT_TRUE(name.ok()) << name.error();
    EXPECT_EQ(*name, (dir.path() / "out (2).mp4").string());
    EXPECT_TRUE(fs::is_symlink(dir.path() / "out.mp4")) << "the link stays as it was";
}

TEST(ClaimFreeName, ParallelClaimsOfOneNameGetDistinctNames) {
    TempDir dir;
    const std::string wanted = (dir.path() / "same.mp4").string();
    // With the plain name taken from the start, the eight claims must end on (2) to (9), with no
    // gap and no overwriting.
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

TEST(ExpectedOutputSeconds, FollowsTheCutOptions) {
    using Args = std::vector<std::string>;
    // With a 10 second input, -ss 2 leaves 8 and -t 30 is cut to 10. From 2.5 to 5 is 2.5 seconds,
    // reported here as 2 whole ones. Without a usable input length, or with a frame count in place
    // of a time, no length can be expected.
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
    // To the fraction, where the progress of a run is to end.
    EXPECT_DOUBLE_EQ(
        *expected_output_length({"-ss", "00:00:02.5", "-to", "00:00:05", "o.mp4"}, 10.2), 2.5);
    EXPECT_DOUBLE_EQ(*expected_output_length({"-i", "a.mp4", "o.mp4"}, 18.04), 18.04);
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
    // A child ended by the cancel reports -1. The second wait must repeat that from memory, since
    // the system lets an ended child be collected once.
    EXPECT_EQ(child->wait(), -1);
    EXPECT_EQ(child->wait(), -1) << "the same answer again";
    // The group's last member is gone once its new parent has reaped it.
    for (int i = 0; i < 200 && kill(-child->pid(), 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A negative id addresses the whole group, and signal 0 tests for it without sending anything.
    // The loop above allows up to 200 times 10 ms for the last member to vanish.
    EXPECT_EQ(kill(-child->pid(), 0), -1) << "nothing left in the group";

    // A child started under a cancelled scope is ended at once.
    auto late = ChildProcess::start("sleep", {"30"}, options, error);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->wait(), -1);

    CancelScope finished;
    EXPECT_TRUE(finished.finish());
    EXPECT_FALSE(finished.cancel()) << "past its point of no return";
}

// The background sleep inherits the output pipe. Ending just the shell would leave that pipe open
// and a reader waiting for up to 30 seconds, so the whole group has to go.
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

TEST(ChildProcess, TellsWhetherItEndedByADeadlineAndStillGivesItsStatus) {
    SpawnOptions options;
    std::string error;
    // Its streams closed, the child goes on a little before it ends.
    auto ending =
        ChildProcess::start("sh", {"-c", "exec >&- 2>&-; sleep 0.2; exit 3"}, options, error);
    ASSERT_TRUE(ending) << error;
    EXPECT_TRUE(ending->ended_by(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
    EXPECT_TRUE(ending->ended_by(std::chrono::steady_clock::now())) << "and stays ended";
    EXPECT_EQ(ending->wait(), 3) << "not reaped by the look";
    EXPECT_TRUE(ending->ended_by(std::chrono::steady_clock::now())) << "once waited for";

    auto lingering = ChildProcess::start("sleep", {"30"}, options, error);
    ASSERT_TRUE(lingering) << error;
    EXPECT_FALSE(
        lingering->ended_by(std::chrono::steady_clock::now() + std::chrono::milliseconds(100)));
    EXPECT_FALSE(lingering->ended_by(std::chrono::steady_clock::now())) << "a deadline passed";
    lingering->end_group();
    EXPECT_EQ(lingering->wait(), -1);
}

TEST(RunCaptured, HoldsAToolThatClosedItsStreamsToItsTimeLimit) {
    auto lingering = run_captured("sh", {"-c", "echo started; exec >&- 2>&-; sleep 30"}, {},
                                  std::chrono::milliseconds(300));
    EXPECT_TRUE(lingering.timed_out);
    EXPECT_EQ(lingering.out, "started\n");
    auto ending = run_captured("sh", {"-c", "exec >&- 2>&-; sleep 0.2; exit 4"}, {},
                               std::chrono::seconds(60));
    EXPECT_FALSE(ending.timed_out);
    EXPECT_EQ(ending.exit_status, 4);
}

TEST(RunCaptured, AddsEnvironmentEntriesTheProgramLacks) {
    // The expected text is built from getenv, and adding a null pointer to a string is undefined,
    // so a missing HOME must stop the test here.
    ASSERT_NE(getenv("HOME"), nullptr);
    ASSERT_EQ(getenv("EXTRA_ENTRY_FOR_CHILD"), nullptr);
    SpawnOptions options;
    options.extra_environment = {"EXTRA_ENTRY_FOR_CHILD=a b", "HOME=/elsewhere"};
    auto run = run_captured(
        "sh", {"-c", "printf '%s|%s|%s' \"$EXTRA_ENTRY_FOR_CHILD\" \"$HOME\" \"$PATH\""}, options,
        std::chrono::seconds(30));
    ASSERT_EQ(run.exit_status, 0) << run.err;
    // HOME keeps the parent's value although an entry for it was passed: extra entries fill gaps
    // and do not override. The space in "a b" shows that the value arrives whole.
    EXPECT_EQ(run.out, std::string("a b|") + getenv("HOME") + "|" + getenv("PATH"));
}

TEST(PathArgument, NeverLooksLikeAnOption) {
    // A relative path gets "./" in front, so a file called "-y" cannot be read as ffmpeg's
    // overwrite switch; paths that start with "./" or "/" are left alone.
    EXPECT_EQ(path_argument("-y"), "./-y");
    EXPECT_EQ(path_argument("a b.mp4"), "./a b.mp4");
    EXPECT_EQ(path_argument("./a.mp4"), "./a.mp4");
    EXPECT_EQ(path_argument("/v/-y.mp4"), "/v/-y.mp4");
}
