/*
 * Checks that work files and folders go away both when their holders end and when the whole
 * program is killed before any clean-up can run. For the second case a forked child makes the
 * files and kills itself; the parent then calls remove_listed_leftovers, as a next start would,
 * and looks at what is left. The child's memory is its own, so it hands names back through files
 * on disk. The remaining tests cover the form of work names, a child process that must not outlive
 * its parent, and the size bound and failure kinds of read_small_file.
 */
#include "platform/work_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/process.h"
#include "platform/small_file.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Runs work in a child process that is then killed, the way a program dies
// mid-job: nothing of its own clean-up runs (work kills itself while its
// holders are still in scope). Returns the child's pid.
template <typename Work>
pid_t run_and_kill(Work work) {
    pid_t child = fork();
    if (child == 0) {
        work();
        // Reached only if work returns, and by then the holders inside it have already been
        // destroyed. Work that must leave its files behind therefore raises SIGKILL itself.
        raise(SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child that gave up through _exit(3) ended normally, so the failed set-up is reported here.
    EXPECT_TRUE(WIFSIGNALED(status));
    return child;
}

}  // namespace

TEST(WorkNames, CarryTheProcessIdAndAreNeverTheSameTwice) {
    std::string path = work_path("/v", ".part.mp4");
    // A matching name is "/v/.vt-4321-k3x9a0bq.part.mp4" for process 4321: the process id, eight
    // random-looking lower-case letters or digits, then the suffix as given.
    EXPECT_THAT(path, ::testing::MatchesRegex("/v/\\.vt-" + std::to_string(getpid()) +
                                              "-[a-z0-9]{8}\\.part\\.mp4"));
    EXPECT_NE(path, work_path("/v", ".part.mp4"));
}

TEST(WorkFiles, TheNextStartRemovesWhatAListNamesAndNothingThatOnlyLooksLikeIt) {
    TempConfigHome home;
    TempDir dir;
    auto at = [&](const std::string& name) { return dir.path() / name; };
    std::string relative_part;
    pid_t killed = run_and_kill([&] {
        // A job given a relative folder, as a merge into "./" is.
        if (chdir(dir.path().c_str()) != 0) _exit(3);
        WorkFile part(work_path(".", ".part.mp4"));
        write_text(part.path(), "half a video");
        // The child's chdir does not move the parent, so the parent looks the name up under dir
        // through at(). The clean-up also runs from another working folder and can find the file
        // only if the list holds its full path.
        write_text(dir.path() / "names", part.path());
        raise(SIGKILL);
    });
    ASSERT_GT(killed, 0);
    relative_part = read_text(at("names"));
    ASSERT_TRUE(fs::exists(at(relative_part)));
    // The user's own files and folders, named the way work names are, some
    // of them for the very process that was killed.
    const std::string dead = std::to_string(ended_pid());
    const std::vector<std::string> users = {".vt-123-abc.mkv", ".vt-1-x.pieces",
                                            ".vt-" + dead + "-aaaa.part.mp4",
                                            ".vt-" + std::to_string(killed) + "-users.mkv"};
    // These are made after the child has died and are in no list, so a clean-up that went by the
    // look of a name would delete them.
    for (const auto& name : users) {
        if (name.ends_with(".pieces")) {
            fs::create_directory(at(name));
            write_text(at(name + "/a_000.mp4"), "the user's");
        } else {
            write_text(at(name), "the user's");
        }
    }

    remove_listed_leftovers(true);

    EXPECT_FALSE(fs::exists(at(relative_part))) << "listed in full, found from anywhere";
    for (const auto& name : users) EXPECT_TRUE(fs::exists(at(name))) << name;
    EXPECT_EQ(read_text(at(".vt-123-abc.mkv")), "the user's");
    EXPECT_EQ(read_text(at(".vt-1-x.pieces/a_000.mp4")), "the user's");
}

TEST(WorkFiles, WhatAKilledProcessListedIsRemovedAtTheNextStart) {
    // Set up before the fork, so the child writes its list under the same state folder that the
    // parent cleans and inspects.
    TempConfigHome home;
    TempDir elsewhere;
    auto at = [&](const std::string& name) { return (elsewhere.path() / name).string(); };
    write_text(at("users.mp4"), "the user's");
    std::string part_name;
    std::string folder_name;
    pid_t killed = run_and_kill([&] {
        WorkFile part(work_path(elsewhere.path().string(), ".part.mp4"));
        write_text(part.path(), "half a video");
        auto folder = WorkFolder::create(elsewhere.path().string(), ".merge");
        if (!folder) _exit(3);
        write_text((*folder)->path() + "/merge.txt", "file 'x'");
        // A list line that names a file of the user's is never acted on.
        note_work_path(at("users.mp4"));
        // One name to a line, the file first and the folder second; the getline calls below rely
        // on this order.
        write_text(at("names"), part.path() + "\n" + (*folder)->path());
        raise(SIGKILL);
    });
    ASSERT_GT(killed, 0);
    std::istringstream names(read_text(at("names")));
    std::getline(names, part_name);
    std::getline(names, folder_name);
    ASSERT_TRUE(fs::exists(part_name));
    ASSERT_TRUE(fs::exists(folder_name));
    // The list carries the killed child's process id, not that of the test itself.
    fs::path list =
        home.state_folder() / "videotools" / "work" / (std::to_string(killed) + ".list");
    ASSERT_TRUE(fs::exists(list));

    remove_listed_leftovers(true);

    EXPECT_FALSE(fs::exists(part_name));
    EXPECT_FALSE(fs::exists(folder_name));
    EXPECT_FALSE(fs::exists(list));
    EXPECT_EQ(read_text(at("users.mp4")), "the user's");
}

TEST(WorkFiles, HoldersRemoveWhatTheyMadeUnlessKept) {
    TempConfigHome home;
    TempDir dir;
    std::string kept_path;
    std::string folder_path;
    {
        WorkFile dropped(work_path(dir.path().string(), ".part.mp4"));
        write_text(dropped.path(), "x");
        WorkFile kept(work_path(dir.path().string(), ".part.mp4"));
        write_text(kept.path(), "x");
        kept_path = kept.path();
        // After keep() the holder leaves its file in place when it goes out of scope, while
        // dropped and folder still remove theirs.
        kept.keep();
        auto folder = WorkFolder::create(dir.path().string(), ".pieces");
        ASSERT_TRUE(folder.ok()) << folder.error();
        folder_path = (*folder)->path();
        EXPECT_EQ(fs::status(folder_path).permissions() & fs::perms::all, fs::perms::owner_all);
        write_text(folder_path + "/a_000.mp4", "x");
    }
    EXPECT_TRUE(fs::exists(kept_path));
    EXPECT_FALSE(fs::exists(folder_path));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        left.push_back(entry.path().string());
    // The kept file must be the sole entry, which also proves that the dropped file is gone,
    // although its path was not saved.
    EXPECT_THAT(left, ::testing::ElementsAre(kept_path));
}

TEST(ChildProcess, EndsWhenTheProgramThatStartedItIsKilled) {
    TempDir dir;
    std::string pid_file = (dir.path() / "tool.pid").string();
    run_and_kill([&] {
        std::string error;
        // The shell writes its own process id and exec then turns that same process into sleep, so
        // the id in the file is the tool's. Its 60 seconds are far longer than the 5 seconds
        // waited below, so it cannot pass the test by simply finishing.
        auto tool = ChildProcess::start("sh", {"-c", "echo $$ > '" + pid_file + "'; exec sleep 60"},
                                        {}, error);
        if (!tool) _exit(3);
        for (int i = 0; i < 500 && !fs::exists(pid_file); ++i) usleep(10'000);
        // The redirection creates the file before echo fills it, so the file can exist while still
        // empty. The pause gives the id time to be written.
        usleep(100'000);
        raise(SIGKILL);
    });
    ASSERT_TRUE(fs::exists(pid_file));
    pid_t tool = std::stoi(read_text(pid_file));
    // The tool was reparented; it must be gone (or a zombie about to be reaped).
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
        std::string state = read_text("/proc/" + std::to_string(tool) + "/stat");
        // The state letter follows the name in brackets, as in "4321 (sleep) Z", so ") Z" marks a
        // zombie. An empty text is taken to mean that the process is gone.
        ended = state.empty() || state.find(") Z") != std::string::npos;
        if (!ended) usleep(10'000);
    }
    EXPECT_TRUE(ended) << "the tool outlived the program";
}

TEST(SmallFile, ReadsUpToTheBoundWhateverTheBoundAndRefusesMore) {
    TempDir folder;
    const std::string path = (folder.path() / "listing.txt").string();
    const std::string text(100'000, 'x');
    {
        // The inner scope closes the stream, so all the text is on disk before it is read.
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    struct Case {
        size_t largest;
        bool read;
    };
    // The file holds 100,000 bytes: a bound of exactly that size still reads it and one byte less
    // refuses it. The bound of 2^40 must work too, which a buffer allocated at the size of the
    // bound could hardly do.
    for (const Case& c : {Case{size_t{1} << 40, true}, Case{100'000, true}, Case{99'999, false}}) {
        auto read = read_small_file(path, c.largest);
        EXPECT_EQ(read.ok(), c.read) << c.largest;
        if (read) EXPECT_EQ(*read, text);
    }
}

TEST(SmallFile, AFileThatDoesNotExistFailsAsMissingAndOtherFailuresDoNot) {
    TempDir folder;
    auto absent = read_small_file((folder.path() / "absent.json").string(), 100);
    EXPECT_TRUE(absent.failed_as(FailureKind::missing)) << absent.error();
    // The folder exists but cannot be read as a file, so the failure must not be reported as
    // missing.
    auto a_folder = read_small_file(folder.path().string(), 100);
    ASSERT_FALSE(a_folder.ok());
    EXPECT_TRUE(a_folder.failed_as(FailureKind::failed)) << a_folder.error();
}
