// Jobs a user can trust: cancel, whole-or-absent outputs, names never taken
// twice, inputs that are not regular files, bounded probe runs.
#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "gateway/api_gateway.h"
#include "gateway/command_router.h"
#include "media/probe/media_probe.h"
#include "media/run/ffmpeg.h"
#include "media_fixtures.h"

using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace fs = std::filesystem;

namespace {

// Runs a test body with the working directory set to a folder.
class InFolder {
  public:
    // The initialiser list runs before the body, so the old folder is saved before it is left. The
    // working directory belongs to the whole process, so other threads see the change too.
    explicit InFolder(const fs::path& folder) : saved_(fs::current_path()) {
        fs::current_path(folder);
    }
    // Restores the folder even when a failed assertion returns early, and before the fixture
    // removes the folder the test was working in.
    ~InFolder() { fs::current_path(saved_); }

  private:
    fs::path saved_;
};

}  // namespace

class JobsTest : public ::testing::Test {
  protected:
    // The short clips are there for jobs that should finish quickly; three.mp4 is long enough to
    // be cancelled while it runs or split into pieces of one second.
    static void SetUpTestSuite() {
        media = new TempDir;
        make_clip(at("three.mp4"), "3");
        make_clip(at("one.mp4"), "1");
        make_clip(at("one.mkv"), "1");
    }
    static void TearDownTestSuite() { delete media; }
    static std::string at(const std::string& name) { return (media->path() / name).string(); }
    static TempDir* media;

    // Returns when the job has ended, so a test that wants to act on a running job has to call it
    // from another thread. The id goes in the first argument, the tool's options as JSON in the
    // second.
    std::string run_job(const std::string& id, const nlohmann::json& args) {
        return api_gateway(env, "run_ffmpeg", id, args.dump());
    }

    // A new folder for each test, so its whole listing can be compared. Declared first, it is
    // destroyed last, after env.
    TempDir out;
    TempConfigHome home;
    RecordingSink sink;
    ScriptedDialogs dialogs;
    // Uses sink and dialogs and must therefore be declared after them.
    GatewayEnv env{sink, dialogs};
};
TempDir* JobsTest::media = nullptr;

TEST_F(JobsTest, CancelEndsTheRunAtOnceAndLeavesNoProcessAndNoFile) {
    std::string output = (out.path() / "slow.mp4").string();
    capture_diagnostics();
    // Runs on its own thread because run_job blocks. -re makes ffmpeg read at playing speed;
    // without it, copying a three-second clip would be over before the cancel could arrive.
    auto job = std::async(std::launch::async, [&] {
        return run_job("C1", {"-hide_banner", "-re", "-i", at("three.mp4"), "-c", "copy", output});
    });
    // Progress shows that the tool is really running, so the cancel below meets a live process and
    // not a job that is still starting.
    ASSERT_TRUE(wait_for([&] { return !sink.message_args("FFmpegProgress").empty(); }))
        << "the job reports progress before it is cancelled";
    EXPECT_EQ(tool_children(), 1u);
    // "1" means that a running job with this id was found. The same call at the end of the test
    // answers "0".
    EXPECT_EQ(decode_obj(api_gateway(env, "cancel_ffmpeg", "C1", "")), "1");
    ASSERT_EQ(job.wait_for(std::chrono::seconds(2)), std::future_status::ready)
        << "the run ends at once, not when the clip would have";
    std::string reply = job.get();
    captured_diagnostics();

    EXPECT_EQ(decode_obj(reply), "cancelled");
    EXPECT_THAT(sink.message_args("FFmpegCancelled"), ::testing::ElementsAre("C1"));
    // A cancelled job is an outcome of its own: it must be reported neither as a success nor as an
    // error.
    for (const auto& event : sink.events()) {
        EXPECT_EQ(event.payload.find("successful"), std::string::npos) << event.payload;
        EXPECT_NE(event.json()["obj"], "error") << event.payload;
        if (event.json()["obj"] == "FFmpegCancelled") EXPECT_EQ(event.json()["data"], "已取消");
    }
    EXPECT_EQ(tool_children(), 0u) << "no tool process is left";
    EXPECT_THAT(names_in(out.path()), IsEmpty()) << "no file under any name";
    EXPECT_EQ(decode_obj(api_gateway(env, "cancel_ffmpeg", "C1", "")), "0") << "nothing runs now";
}

TEST_F(JobsTest, ClosingEndsEveryJobAndTheirWorkFilesAndRefusesNewOnes) {
    // A conversion writing its temporary file and a split writing its pieces
    // in a work folder, as when the window closes under them.
    write_text(out.path() / "keep.txt", "the user's own file");
    capture_diagnostics();
    // Both jobs read at playing speed, so they are still writing when the close comes.
    auto conversion = std::async(std::launch::async, [&] {
        return run_job("C1", {"-hide_banner", "-re", "-i", at("three.mp4"), "-c", "copy",
                              (out.path() / "slow.mp4").string()});
    });
    auto split = std::async(std::launch::async, [&] {
        return run_job("S1", {"-hide_banner", "-re", "-i", at("three.mp4"), "-c", "copy", "-f",
                              "segment", "-segment_time", "1", "-reset_timestamps", "1",
                              (out.path() / "slow_分割_%3d.mp4").string()});
    });
    // Progress texts start with the job's id and ":::", which lets one sink tell the two jobs
    // apart.
    auto reported = [&](const std::string& id) {
        for (const auto& text : sink.message_args("FFmpegProgress"))
            if (text.starts_with(id + ":::")) return true;
        return false;
    };
    // Waits for both, because a job that had not yet started its tool would leave no work file to
    // clean up and the test would show less.
    ASSERT_TRUE(wait_for([&] { return reported("C1") && reported("S1"); })) << "both jobs run";
    EXPECT_EQ(env.jobs.count(), 2u);
    EXPECT_EQ(names_in(out.path()).size(), 3u) << "a work file and a work folder beside keep.txt";

    // Closing and waiting are separate steps: the names in the folder can be checked only after
    // the jobs have gone idle, for which five seconds are allowed.
    env.jobs.close();
    EXPECT_TRUE(
        env.jobs.wait_until_idle(std::chrono::steady_clock::now() + std::chrono::seconds(5)));
    EXPECT_EQ(env.jobs.count(), 0u);
    EXPECT_EQ(decode_obj(conversion.get()), "cancelled");
    EXPECT_EQ(decode_obj(split.get()), "cancelled");
    // Only the user's file may be left, so cleaning has to remove the jobs' own names and not
    // empty the folder.
    EXPECT_EQ(names_in(out.path()), std::vector<std::string>{"keep.txt"})
        << "no work file, no piece, no result is left";
    EXPECT_EQ(tool_children(), 0u);

    // A job asked for after the close ends before it starts a tool.
    EXPECT_EQ(decode_obj(run_job("C2", {"-hide_banner", "-i", at("one.mp4"), "-c", "copy",
                                        (out.path() / "late.mp4").string()})),
              "cancelled");
    captured_diagnostics();
    EXPECT_EQ(names_in(out.path()), std::vector<std::string>{"keep.txt"});
    // C1 and S1 end on separate threads in no fixed order, so the comparison ignores order. The
    // refused C2 is announced as cancelled too.
    EXPECT_THAT(sink.message_args("FFmpegCancelled"),
                ::testing::UnorderedElementsAre("C1", "S1", "C2"));
}

TEST_F(JobsTest, EightJobsWritingOneNameGiveEightWholeFiles) {
    std::string output = (out.path() / "same.mp4").string();
    capture_diagnostics();
    std::vector<std::future<std::string>> jobs;
    for (int i = 0; i < 8; ++i) {
        // i is captured by value because the loop changes it while the threads start; the other
        // captures outlive the jobs, which are waited for below.
        jobs.push_back(std::async(std::launch::async, [&, i] {
            return run_job("J" + std::to_string(i),
                           {"-hide_banner", "-y", "-i", at("one.mp4"), "-c", "copy", output});
        }));
    }
    // Waits for all eight before the sink and the folder are read, since either could still change
    // until then.
    for (auto& job : jobs) job.get();
    captured_diagnostics();
    std::set<std::string> reported;
    for (const auto& text : sink.message_args("FFmpegProgress")) {
        // ":::successful," is 14 characters long, so the text from at + 14 on is the path the job
        // finally used.
        auto at = text.find(":::successful,");
        if (at != std::string::npos) reported.insert(text.substr(at + 14));
    }
    // A set drops equal entries, so a size of 8 means that no two jobs reported the same name.
    ASSERT_EQ(reported.size(), 8u);
    std::set<std::string> expected = {output};
    // One job gets the asked name and the others the numbers 2 to 8; there is no "same (1).mp4".
    // Which job gets which name is left open.
    for (int n = 2; n <= 8; ++n)
        expected.insert((out.path() / ("same (" + std::to_string(n) + ").mp4")).string());
    EXPECT_EQ(reported, expected);
    EXPECT_EQ(names_in(out.path()).size(), 8u) << "no temporary file left";
    for (const auto& path : reported) {
        // Each result is probed, because eight distinct names alone would not show that each file
        // was written to its end.
        auto info = get_video_info(installed_tool(), path);
        ASSERT_TRUE(info.ok()) << info.error();
        EXPECT_EQ(info->duration, 1u) << path;
        EXPECT_EQ(info->width, 64) << path;
    }
}

TEST_F(JobsTest, AResultWithoutAStreamFailsAndLeavesNothing) {
    std::string output = (out.path() / "meta.txt").string();
    capture_diagnostics();
    // The ffmetadata format writes the tags as text. The tool produces a file, but it has no audio
    // or video stream, so the check of the result has to refuse it.
    run_job("M", {"-hide_banner", "-y", "-i", at("one.mp4"), "-f", "ffmetadata", output});
    captured_diagnostics();
    auto errors = sink.message_args("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "结果未通过检查，已删除：结果没有音视频内容");
    // The event's data carries the technical reason, while its message is the sentence for the
    // user.
    EXPECT_THAT(sink.message_data("error"),
                ::testing::ElementsAre(HasSubstr("the result holds no stream")));
    EXPECT_THAT(names_in(out.path()), IsEmpty());
}

TEST_F(JobsTest, ASecondSplitTakesAFreePatternAndNamesIt) {
    fs::copy_file(at("three.mp4"), out.path() / "v.mp4");
    std::string pattern = (out.path() / "v_分割_%3d.mp4").string();
    nlohmann::json args = {"-hide_banner",
                           "-y",
                           "-i",
                           (out.path() / "v.mp4").string(),
                           "-c",
                           "copy",
                           "-map",
                           "0",
                           "-f",
                           "segment",
                           "-segment_time",
                           "1",
                           "-reset_timestamps",
                           "1",
                           "-progress",
                           "pipe:1",
                           pattern};
    capture_diagnostics();
    run_job("S", args);
    // ffmpeg pads the number with zeros, so %3d gives 000 for the first piece.
    auto first_piece = out.path() / "v_分割_000.mp4";
    ASSERT_TRUE(fs::exists(first_piece));
    // Kept to show later that the second run did not write over the piece; -y in the arguments
    // would have allowed ffmpeg to do so.
    auto first_time = fs::last_write_time(first_piece);
    run_job("S", args);
    captured_diagnostics();
    auto finals = sink.message_args("FFmpegProgress");
    std::vector<std::string> successes;
    for (const auto& text : finals)
        if (text.find("successful") != std::string::npos) successes.push_back(text);
    // The number goes after the source's name and before the split mark, so the second set of
    // pieces gets a pattern of its own. The reply names the pattern, not the pieces.
    EXPECT_THAT(successes, ::testing::ElementsAre(
                               "S:::successful," + pattern,
                               "S:::successful," + (out.path() / "v (2)_分割_%3d.mp4").string()));
    EXPECT_EQ(fs::last_write_time(first_piece), first_time) << "the first split's pieces stay";
    EXPECT_TRUE(fs::exists(out.path() / "v (2)_分割_000.mp4"));
}

// A folder on a RAM disk (/dev/shm) is a folder like any other: its users'
// files stay, results take free names and are checked there too, and files
// of the user's that look like work names are left alone.
TEST_F(JobsTest, EveryFolderGetsTheSameFreeNamesChecksAndCleaning) {
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no RAM disk at /dev/shm";
    TempDir ram_disk("/dev/shm");
    // The id of a process that has ended, used to build a name that looks like the leftover of a
    // dead run.
    const std::string dead = std::to_string(ended_pid());
    int folder_number = 0;
    for (const fs::path& folder : {out.path(), ram_disk.path()}) {
        SCOPED_TRACE(folder.string());
        // Both rounds share one sink, so each gets its own id prefix, F1 or F2, to pick out its
        // own successes.
        const std::string id = "F" + std::to_string(++folder_number);
        fs::copy_file(at("three.mp4"), folder / "v.mp4");
        // The first two occupy the names that the jobs below ask for, which forces a free name.
        // The others look like work files, one of them with the id of an ended process, yet must
        // stay as they are.
        const std::map<std::string, std::string> users = {
            {"v.mkv", "the user's v.mkv"},
            {"v_分割_000.mp4", "the user's piece"},
            {".vt-123-abc.mkv", "the user's"},
            {".vt-1-x.pieces/a_000.mp4", "the user's"},
            {".vt-" + dead + "-abcdefgh.part.mkv", "the user's"},
        };
        // Has to exist before the loop below, which writes one of the files inside it.
        fs::create_directory(folder / ".vt-1-x.pieces");
        for (const auto& [name, text] : users) write_text(folder / name, text);
        const std::string source = (folder / "v.mp4").string();

        capture_diagnostics();
        run_job(id + "C",
                {"-hide_banner", "-y", "-i", source, "-c", "copy", (folder / "v.mkv").string()});
        run_job(id + "S", {"-hide_banner", "-y", "-i", source, "-c", "copy", "-map", "0", "-f",
                           "segment", "-segment_time", "1", "-reset_timestamps", "1",
                           (folder / "v_分割_%3d.mp4").string()});
        // A result without a stream fails its check here as anywhere.
        run_job(id + "M", {"-hide_banner", "-y", "-i", source, "-f", "ffmetadata",
                           (folder / "meta.txt").string()});
        captured_diagnostics();

        std::vector<std::string> successes;
        for (const auto& text : sink.message_args("FFmpegProgress"))
            if (text.starts_with(id) && text.find(":::successful,") != std::string::npos)
                successes.push_back(text);
        EXPECT_THAT(successes,
                    ::testing::ElementsAre(
                        id + "C:::successful," + (folder / "v (2).mkv").string(),
                        id + "S:::successful," + (folder / "v (2)_分割_%3d.mp4").string()));
        EXPECT_THAT(sink.message_args("error"),
                    ::testing::Contains("结果未通过检查，已删除：结果没有音视频内容"));
        // Compares contents and not just names, so a file that was replaced under the same name is
        // noticed.
        for (const auto& [name, text] : users) EXPECT_EQ(read_text(folder / name), text) << name;
        auto info = get_video_info(installed_tool(), (folder / "v (2).mkv").string());
        ASSERT_TRUE(info.ok()) << info.error();
        EXPECT_EQ(info->duration, 3u);
        EXPECT_TRUE(fs::exists(folder / "v (2)_分割_000.mp4"));
        EXPECT_FALSE(fs::exists(folder / "meta.txt"));
        // Only the entries of the folder itself are listed, so the .pieces folder counts once
        // whatever it holds.
        std::vector<std::string> work_like;
        for (const auto& name : names_in(folder))
            if (name.starts_with(".vt-")) work_like.push_back(name);
        EXPECT_THAT(work_like, ::testing::UnorderedElementsAre(".vt-" + dead + "-abcdefgh.part.mkv",
                                                               ".vt-1-x.pieces", ".vt-123-abc.mkv"))
            << "the user's own, and no work file left";
    }
}

TEST_F(JobsTest, MergeKeepsAUsersFileAndWritesARelativeFolderInFull) {
    // Makes the relative paths of the request point into out. As a local object it ends before the
    // fixture's folder does.
    InFolder here(out.path());
    // Relative inputs, one of them named like an option.
    fs::copy_file(at("one.mkv"), out.path() / "-y.mkv");
    fs::copy_file(at("one.mp4"), out.path() / "u.mp4");
    // Looks like the name of an intermediate for u.mp4, so a merge that put its intermediates
    // beside the inputs would overwrite it.
    write_text(out.path() / "u_tmp.ts", "the user's own");
    // nlohmann::json turns a brace list of string-keyed pairs into an object, so this is an object
    // with a two-element "file" array and a "dir" string.
    nlohmann::json request = {
        {"file", {{{"id", "A"}, {"filepath", "u.mp4"}}, {{"id", "B"}, {"filepath", "-y.mkv"}}}},
        {"dir", "./"}};
    capture_diagnostics();
    std::string reply = api_gateway(env, "merge-video", request.dump(), "");
    captured_diagnostics();
    EXPECT_EQ(nlohmann::json::parse(reply)["code"], 200);
    EXPECT_THAT(sink.message_args("error"), IsEmpty());
    EXPECT_EQ(read_text(out.path() / "u_tmp.ts"), "the user's own");
    // The name comes from the first input's stem and the date. The folder is expected in full
    // although the request said "./".
    std::string merged = (out.path() / ("u_合并_" + today() + ".mp4")).string();
    // The intermediates lived in a work folder that went with the job.
    EXPECT_THAT(names_in(out.path()), ::testing::ElementsAre("-y.mkv", "u.mp4", "u_tmp.ts",
                                                             "u_合并_" + today() + ".mp4"));
    auto progress = sink.message_args("FFmpegProgress");
    ASSERT_FALSE(progress.empty());
    // The last progress text has to be the success, under the fixed id "MergeVideo".
    EXPECT_EQ(progress.back(), "MergeVideo:::successful," + merged);
    auto info = get_video_info(installed_tool(), merged);
    ASSERT_TRUE(info.ok());
    // One second and one second make two. The tolerance of one allows for durations in whole
    // seconds; a missing duration counts as 0 and fails.
    EXPECT_NEAR(info->duration.value_or(0), 2, 1);
}

TEST_F(JobsTest, AFifoIsRefusedInsteadOfHangingACommand) {
    std::string fifo = (out.path() / "x.mp4").string();
    // Opening a FIFO for reading blocks until someone opens it for writing, so a command that
    // opened it like a file would never answer.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    LogCapture log;
    capture_diagnostics();
    // Each command gets its own thread, so one that hangs does not keep the others from being
    // tried.
    auto info =
        std::async(std::launch::async, [&] { return api_gateway(env, "getvideoinfo", fifo, ""); });
    auto drop = std::async(std::launch::async, [&] {
        return api_gateway(env, "drop_files", nlohmann::json({fifo, at("three.mp4")}).dump(), "");
    });
    auto run = std::async(std::launch::async, [&] {
        return run_job("F", {"-i", fifo, "-c", "copy", (out.path() / "y.mp4").string()});
    });
    nlohmann::json merge = {
        {"file", {{{"id", "A"}, {"filepath", fifo}}, {{"id", "B"}, {"filepath", at("one.mp4")}}}},
        {"dir", out.path().string()}};
    auto merged = std::async(std::launch::async,
                             [&] { return api_gateway(env, "merge-video", merge.dump(), ""); });
    for (auto* call : {&info, &drop, &run, &merged}) {
        bool answered = call->wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        EXPECT_TRUE(answered) << "a command waits on the FIFO";
        // A writer that comes and goes ends such a wait, so the test ends.
        while (!answered) {
            // With O_NONBLOCK this open fails at once when nobody is reading, so the test itself
            // cannot hang. When there is a reader, opening and closing ends its wait with an end
            // of file.
            int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) close(writer);
            answered = call->wait_for(std::chrono::milliseconds(100)) == std::future_status::ready;
        }
    }
    captured_diagnostics();
    // If a command had to be freed by the writer above, its results say nothing about refusing the
    // FIFO, so the test stops here.
    if (HasFailure()) return;
    auto added = added_records(sink);
    ASSERT_EQ(added.size(), 1u);
    // The regular file dropped beside the FIFO is still taken in.
    EXPECT_EQ(added[0]["filepath"], at("three.mp4"));
    EXPECT_THAT(log.text(), HasSubstr("文件不符合要求: Not a regular file: " + fifo));
    EXPECT_EQ(nlohmann::json::parse(merged.get())["code"], 400);
    EXPECT_EQ(sink.message_args("error").size(), 3u) << "probe, job and merge each say why";
}

TEST_F(JobsTest, ShortRunsStayWithinTheirBoundWhileOtherCommandsAnswer) {
    // A stand-in that takes a while to describe a file.
    std::string program = make_fake_tool(out.path() / "slow-probe",
                                         "sleep 0.05\necho '  Duration: 00:00:01.00' >&2\n");
    // The third member ties the tool's runs to the bound shared through env, which is what this
    // test measures.
    Tool tool{program, out.path().string(), &env.short_runs};
    const size_t bound = env.short_runs.most();
    std::atomic<bool> probing{true};
    std::atomic<size_t> most_seen{0}, finished{0};
    std::thread watcher([&] {
        while (probing) {
            size_t now = 0;
            for (const auto& [pid, name] : children_of(getpid()))
                if (name == "slow-probe") ++now;
            most_seen = std::max<size_t>(most_seen, now);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<std::thread> probes;
    for (int i = 0; i < 300; ++i) {
        probes.emplace_back([&] {
            EXPECT_TRUE(get_ffprobe(tool, at("one.mp4")).ok());
            ++finished;
        });
    }
    // Asked while the 300 probes are queued or running; the counter is read right after the answer
    // to show that some were still unfinished.
    std::string version = api_gateway(env, "version", "", "");
    size_t finished_when_answered = finished;
    // The probes are joined before the flag is cleared, so the watcher samples for as long as any
    // of them runs.
    for (auto& probe : probes) probe.join();
    probing = false;
    watcher.join();
    EXPECT_EQ(decode_obj(version), "v1.06");
    EXPECT_LT(finished_when_answered, 300u) << "answered while the probes were queued";
    EXPECT_LE(most_seen.load(), bound);
    // Without a lower limit, a watcher that saw nothing would pass the check against the bound.
    EXPECT_GE(most_seen.load(), 2u) << "the watcher saw probes run side by side";
}

// Linux lists the thread count of the process in this file. "Threads:" is 8 characters long; stoul
// skips the blank after it and stops at the end of the line.
size_t thread_count() {
    std::string status = read_text("/proc/self/status");
    return std::stoul(status.substr(status.find("Threads:") + 8));
}

TEST_F(JobsTest, AFloodOfProbesFromThePageHoldsFewThreadsAndNothingElseUp) {
    // What the replies touch is owned by the replies too, so a failed
    // assertion can return while some are still to come.
    struct Replies {
        std::atomic<int> probed{0}, described{0};
        std::promise<std::string> version, job;
    };
    // Each callback holds a copy of this pointer, so the counters and promises live until the last
    // reply has come.
    auto replies = std::make_shared<Replies>();
    auto version_reply = replies->version.get_future();
    auto job_reply = replies->job.get_future();
    // The router works with the pool, so the pool is declared first and outlives it.
    TaskPool pool;
    CommandRouter router(env, pool);
    const size_t bound = env.short_runs.most();
    // Taken after the pool and the router exist, so threads they start when built belong to the
    // baseline and not to the growth.
    const size_t threads_before = thread_count();
    constexpr int kProbes = 200;
    for (int i = 0; i < kProbes; ++i) {
        // Returns without waiting for the probe; the reply comes later through the callback.
        router.start("getvideoinfo", at("one.mp4"), "", [replies](const std::string& reply) {
            if (decode_obj(reply).find("Duration: 00:00:01") != std::string::npos)
                ++replies->described;
            // Raised after described, so once probed reaches 200 the other counter is complete and
            // can be compared.
            ++replies->probed;
        });
    }
    // Quick commands answer and a user's job starts while the probes wait.
    router.start("version", "", "",
                 [replies](const std::string& reply) { replies->version.set_value(reply); });
    std::string output = (out.path() / "meanwhile.mp4").string();
    capture_diagnostics();
    router.start("run_ffmpeg", "J",
                 nlohmann::json({"-i", at("one.mp4"), "-c", "copy", output}).dump(),
                 [replies](const std::string& reply) { replies->job.set_value(reply); });
    // An assertion, since version_reply.get() or a later step would otherwise wait on a command
    // that is stuck.
    ASSERT_EQ(version_reply.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_LT(replies->probed.load(), kProbes)
        << "\"version\" answered while the probes were queued";
    ASSERT_EQ(job_reply.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_LT(replies->probed.load(), kProbes) << "the job ran while the probes were queued";
    EXPECT_THAT(job_reply.get(), HasSubstr(R"("code":0)"));

    size_t most_threads = 0;
    // The condition also records the highest thread count each time it is tested, so the growth is
    // sampled while the queue drains.
    ASSERT_TRUE(wait_for(
        [&] {
            most_threads = std::max(most_threads, thread_count());
            return replies->probed == kProbes;
        },
        std::chrono::seconds(120)));
    captured_diagnostics();
    EXPECT_EQ(replies->described.load(), kProbes);
    // The probe workers, a worker for each other command and the job's reader:
    // a queue of probes no longer holds a thread each.
    EXPECT_LE(most_threads - threads_before, bound + 4) << "threads grew with the queue";
}
