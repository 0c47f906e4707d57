// Results are whole or absent: on a full disk, for a set of pieces, when the
// program is killed mid-job, for inputs that never end and for names as long
// as the file system allows.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <regex>
#include <thread>

#include "command_line_runner.h"
#include "gateway/api_gateway.h"
#include "media/run/ffmpeg.h"
#include "media/run/job_output.h"
#include "media_fixtures.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace fs = std::filesystem;

namespace {

// A file system of a few KiB for one test: results run out of room on it the
// way they do on a full disk.
class SmallDisk {
  public:
    // Mounts a tmpfs over the folder that folder_ has just made, so path() leads onto the small
    // file system. Mounting needs privileges; a refusal is kept in mounted_ instead of thrown, and
    // a test must check mounted() first, since without the mount path() is an ordinary folder with
    // the room of its host disk.
    explicit SmallDisk(const std::string& size) {
        std::string options = "size=" + size + ",mode=0700";
        mounted_ = mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    // This body runs before folder_ is destroyed, so the mount is gone by the time the folder
    // beneath it is dealt with. MNT_DETACH lets the unmount succeed even while some process still
    // holds a file open there, where a plain unmount would fail as busy.
    ~SmallDisk() {
        if (mounted_) umount2(folder_.path().c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const fs::path& path() const { return folder_.path(); }

  private:
    TempDir folder_;
    bool mounted_ = false;
};

// Frames of the first video stream, or for sound alone the time reached in
// microseconds, counted by reading the file through without decoding; -1
// when it cannot be read.
int64_t frames_in(const fs::path& path) {
    // The "?" in each -map lets a file without that kind of stream pass instead of failing the
    // run. -progress pipe:1 puts key=value reports on standard output, apart from the log on
    // standard error.
    CapturedRun run = run_captured(
        "ffmpeg", {"-hide_banner", "-nostats", "-progress", "pipe:1", "-i", path.string(), "-map",
                   "0:v?", "-map", "0:a?", "-c", "copy", "-f", "null", "-"});
    if (run.exit_status != 0) return -1;
    std::smatch match;
    int64_t amount = -1;
    std::string rest = run.out;
    // Reports carry "frame=" when there is a video stream, so its absence selects the time
    // reached. The two units differ: callers may compare frame counts with each other, but for
    // sound alone only the sign means much.
    const std::regex counted(run.out.find("frame=") != std::string::npos ? "frame=([0-9]+)"
                                                                         : "out_time_us=([0-9]+)");
    // Each report repeats the running total, so the last match is the one to keep: "frame=70"
    // followed later by "frame=150" gives 150. The number is read before rest is replaced, because
    // match points into rest. With no match at all, amount stays -1.
    while (std::regex_search(rest, match, counted)) {
        amount = std::stoll(match[1]);
        rest = match.suffix();
    }
    return amount;
}

// The source clip is made once and shared by the suite, so tests must not change it. The home,
// sink, dialogs and gateway environment are new for each test, but collect messages across all the
// jobs run within one test.
class WholeOrAbsentTest : public ::testing::Test {
  public:
    // Public because job_args, a free function outside the fixture, needs it. Valid between
    // SetUpTestSuite and TearDownTestSuite, while media points to a folder.
    static fs::path clip() { return media->path() / "clip.mp4"; }

  protected:
    static void SetUpTestSuite() {
        media = new TempDir;
        // Six seconds with sound, a key frame every second: big enough to
        // overflow a small disk in every format, and cut into whole seconds.
        make_sounding_clip(clip(), "320x240", 6, 25);
    }
    static void TearDownTestSuite() { delete media; }
    static TempDir* media;

    // Runs one job through the gateway; returns its success texts.
    std::vector<std::string> run_job(const std::string& id, const std::vector<std::string>& args) {
        // Keeps what the gateway prints out of the test's own output. Google Test allows one
        // stdout capture at a time, so this helper can't be called from two threads or inside
        // another capture.
        testing::internal::CaptureStdout();
        api_gateway(env, "run_ffmpeg", id, nlohmann::json(args).dump());
        testing::internal::GetCapturedStdout();
        std::vector<std::string> done;
        // The sink still holds the messages of earlier jobs, so the id picks out this one's. Jobs
        // whose successes must be told apart need different ids within a test.
        for (const auto& text : sink.message_args("FFmpegProgress"))
            if (text.starts_with(id + ":::successful,")) done.push_back(text);
        return done;
    }
    // Grows over the whole test: back() is the latest failure, and the size tells how many were
    // reported so far.
    std::vector<std::string> errors() const { return sink.message_args("error"); }

    TempConfigHome home;
    RecordingSink sink;
    ScriptedDialogs dialogs;
    // Built from sink and dialogs, so it has to be declared after them: members are initialized in
    // the order of declaration.
    GatewayEnv env{sink, dialogs};
};
TempDir* WholeOrAbsentTest::media = nullptr;

// What the pages ask for each format they offer, up to the output.
struct FormatCase {
    // Serves as the file extension of the result and as the tail of the job id.
    const char* format;
    std::vector<std::string> options;
};

// Containers that accept the clip's streams get them by copy; the others are encoded anew. The m4a
// and mp3 rows drop the picture with -vn, so frames_in measures their results in microseconds.
const FormatCase kFormats[] = {
    {"mp4", {"-c", "copy"}},
    {"mkv", {"-c", "copy"}},
    {"mov", {"-c", "copy"}},
    {"avi", {"-c", "copy"}},
    {"flv", {"-c", "copy"}},
    {"ts", {"-c", "copy"}},
    {"wmv", {"-c:v", "wmv2", "-c:a", "wmav2"}},
    {"webm", {"-c:v", "libvpx", "-c:a", "libopus"}},
    {"m4a", {"-vn", "-c:a", "copy"}},
    {"mp3", {"-vn", "-acodec", "libmp3lame", "-ab", "256k"}},
    {"gif", {"-vf", "scale=160:-1"}},
};

// The options go between the input and the output because ffmpeg applies options to the file that
// follows them; before -i they would describe the input instead.
std::vector<std::string> job_args(const std::vector<std::string>& options, const fs::path& output) {
    std::vector<std::string> args = {"-hide_banner", "-y", "-i",
                                     WholeOrAbsentTest::clip().string()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(output.string());
    return args;
}

}  // namespace

TEST_F(WholeOrAbsentTest, EveryFormatIsWholeOnRoomAndRefusedOnAFullDisk) {
    SmallDisk disk("48k");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    TempDir roomy;
    for (const auto& c : kFormats) {
        std::string name = std::string("out.") + c.format;
        // The "R-" and "F-" prefixes keep the two runs of a format apart in the shared sink:
        // "R-mp4:::successful,..." isn't taken for a success of "F-mp4".
        auto whole =
            run_job(std::string("R-") + c.format, job_args(c.options, roomy.path() / name));
        EXPECT_THAT(whole, ElementsAre(std::string("R-") + c.format + ":::successful," +
                                       (roomy.path() / name).string()))
            << c.format;
        // Rules out both an unreadable result, which counts as -1, and a readable but empty one,
        // which counts as 0.
        EXPECT_GT(frames_in(roomy.path() / name), 0) << c.format;

        std::string id = std::string("F-") + c.format;
        auto full = run_job(id, job_args(c.options, disk.path() / name));
        EXPECT_THAT(full, IsEmpty()) << c.format << ": no success on a full disk";
        // An ASSERT, since back() on an empty list would be undefined.
        ASSERT_FALSE(errors().empty());
        EXPECT_THAT(errors().back(), HasSubstr("磁盘空间不足")) << c.format;
        // The next format uses the same disk, so a leftover would also eat into its 48 KiB.
        EXPECT_THAT(names_in(disk.path()), IsEmpty()) << c.format << ": nothing partial left";
    }
}

TEST_F(WholeOrAbsentTest, ASplitOntoAFullDiskLeavesNoPiece) {
    SmallDisk disk("64k");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    // The source must exceed 131072 bytes, twice the disk. Copied pieces add up to about the size
    // of the source, so they run out of room partway through the set.
    ASSERT_GT(fs::file_size(clip()), 2 * 64 * 1024u) << "the pieces must not fit";
    auto done = run_job("S", {"-hide_banner", "-y", "-i", clip().string(), "-c", "copy", "-map",
                              "0", "-f", "segment", "-segment_time", "1", "-reset_timestamps", "1",
                              (disk.path() / "clip_分割_%3d.mp4").string()});
    EXPECT_THAT(done, IsEmpty());
    ASSERT_FALSE(errors().empty());
    EXPECT_THAT(errors().back(), HasSubstr("磁盘空间不足"));
    EXPECT_THAT(names_in(disk.path()), IsEmpty());
}

TEST_F(WholeOrAbsentTest, AnExactCutOrSplitOntoAFullDiskSaysSoAndLeavesNothing) {
    SmallDisk disk("64k");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    // Pictures of noise: the encoder of a cut's edge runs out of room midway
    // and prints its statistics after the write that failed.
    TempDir sources;
    const std::string noisy = (sources.path() / "noisy.mp4").string();
    // Noise compresses badly, which makes the encoded edges large. With -g 25 at 25 frames a
    // second the key frames are at most one second apart, and the three seconds hold 75 frames.
    CapturedRun made = run_captured(
        "ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                   "testsrc=size=320x240:rate=25:duration=3,noise=alls=80:allf=t", "-c:v",
                   "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p", noisy});
    ASSERT_EQ(made.exit_status, 0) << made.err;
    // Builds an exact cut's request. A start of 0.52 s is frame 13 at 25 frames a second, between
    // the key frames at 0 and 1 s, so the cut can't begin with a plain copy.
    auto cut = [&](const std::string& source, double start, double end) {
        return nlohmann::json{{"filepath", source},
                              {"start", start},
                              {"end", end},
                              {"mode", "exact"},
                              {"output", (disk.path() / "cut.mp4").string()}};
    };
    const struct {
        const char* name;
        const char* command;
        nlohmann::json job;
    } cases[] = {
        // Off the key frames, so that the edges are encoded.
        {"a cut whose pieces are left short", "cut_video", cut(clip().string(), 0.52, 5.48)},
        {"a cut whose encoder fails", "cut_video", cut(noisy, 0.52, 2.48)},
        {"a split",
         "split_video",
         {{"filepath", clip().string()},
          {"sec", "2.5"},
          {"output", (disk.path() / "clip_分割_%3d.mp4").string()}}},
    };
    // Counts the failures expected so far: the list must be 1, 2, then 3 long. A failure that goes
    // unreported or is reported twice breaks the match at its own case.
    size_t told = 0;
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        std::string reply = api_gateway(env, c.command, c.command, c.job.dump());
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(errors().size(), ++told) << c.name << ": one failure told";
        // The kind is checked in the reply to the caller, while the text and the detail below are
        // checked in the messages sent to the sink.
        EXPECT_EQ(decode_payload(reply)["data"]["kind"], "disk_full")
            << c.name << ": the reply says what kind of failure it was";
        EXPECT_THAT(errors().back(), HasSubstr("磁盘空间不足")) << c.name;
        EXPECT_THAT(sink.message_data("error").back(), HasSubstr("No space left on device"))
            << c.name << ": the line that says so, not the encoder's statistics";
        EXPECT_THAT(names_in(disk.path()), IsEmpty()) << c.name << ": nothing partial left";
    }
}

TEST_F(WholeOrAbsentTest, TwoSplitsOfOneSourceToOnePatternGiveTwoWholeSets) {
    TempDir out;
    const int64_t all_frames = frames_in(clip());
    // Six seconds at 25 frames a second. The sums below rest on this number, so the test stops
    // here if the clip differs.
    ASSERT_EQ(all_frames, 150);
    std::string pattern = (out.path() / "clip_分割_%3d.mp4").string();
    auto split = [&](const std::string& id, const std::string& seconds) {
        // id and seconds are copied because they are parameters of split, which returns while the
        // job still runs. The rest is held by reference and outlives the job, as both futures are
        // waited for in this test.
        return std::async(std::launch::async, [&, id, seconds] {
            api_gateway(env, "run_ffmpeg", id,
                        nlohmann::json({"-hide_banner", "-y", "-i", clip().string(), "-c", "copy",
                                        "-map", "0", "-f", "segment", "-segment_time", seconds,
                                        "-reset_timestamps", "1", pattern})
                            .dump());
        });
    };
    // One capture spans both jobs, since stdout belongs to the whole process; run_job, which
    // starts a capture of its own, can't be used here.
    testing::internal::CaptureStdout();
    auto two_seconds = split("TWO", "2");
    auto one_second = split("ONE", "1");
    two_seconds.get();
    one_second.get();
    testing::internal::GetCapturedStdout();
    EXPECT_THAT(errors(), IsEmpty());

    // Maps each job id to the output pattern it was really given: "TWO:::successful,/x/a_%3d.mp4"
    // is stored as "TWO" with "/x/a_%3d.mp4".
    std::map<std::string, std::string> patterns;
    for (const auto& text : sink.message_args("FFmpegProgress")) {
        size_t mark = text.find(":::successful,");
        if (mark != std::string::npos)
            patterns[text.substr(0, mark)] =
                text.substr(mark + std::string(":::successful,").size());
    }
    ASSERT_EQ(patterns.size(), 2u);
    // Both jobs asked for the same pattern, so at least one must have been moved to another name;
    // otherwise their pieces would overwrite each other.
    EXPECT_NE(patterns["TWO"], patterns["ONE"]);
    // Six seconds cut every 2 s make 3 pieces, and cut every 1 s make 6. The clip's key frame each
    // second lets a stream copy cut at those points.
    struct Expected {
        const char* id;
        size_t pieces;
    } sets[] = {{"TWO", 3}, {"ONE", 6}};
    size_t total_pieces = 0;
    for (const auto& set : sets) {
        auto pieces = pieces_of(patterns[set.id]);
        EXPECT_EQ(pieces.size(), set.pieces) << set.id << " " << patterns[set.id];
        int64_t frames = 0;
        // An unreadable piece adds -1, so it pulls the sum below 150 instead of passing unnoticed.
        for (const auto& piece : pieces) frames += frames_in(piece);
        EXPECT_EQ(frames, all_frames) << set.id << ": every frame, once, in its own set";
        total_pieces += pieces.size();
    }
    // 3 + 6 = 9 names in all, hidden ones meant to be included by the count.
    EXPECT_EQ(names_in(out.path()).size(), total_pieces) << "no work folder left behind";
}

TEST_F(WholeOrAbsentTest, AResultThatIsNotWhatWasAskedIsRefused) {
    TempDir out;
    fs::path avi = out.path() / "part2.avi";
    CapturedRun made = run_captured(
        "ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                   "testsrc=size=160x120:rate=25:duration=4", "-f", "lavfi", "-i",
                   "sine=duration=4", "-c:v", "mpeg4", "-c:a", "libmp3lame", avi.string()});
    ASSERT_EQ(made.exit_status, 0) << made.err;
    // reason is compared with the whole error text, while detail need only occur in the data sent
    // along with it.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* reason;
        const char* detail;
    } cases[] = {
        // The FLV muxer takes MPEG-4 Part 2 by copy and writes what no decoder reads.
        {"MPEG-4 Part 2 copied into FLV",
         {"-hide_banner", "-y", "-i", avi.string(), "-c", "copy", "-strict", "experimental",
          (out.path() / "part2.flv").string()},
         "结果未通过检查，已删除：结果无法正常解码",
         "does not decode"},
        {"a picture copied into M4A",
         {"-hide_banner", "-y", "-i", clip().string(), "-c", "copy", "-strict", "experimental",
          (out.path() / "clip.m4a").string()},
         "结果未通过检查，已删除：结果音视频流不对",
         "picture stream"},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(run_job("W", c.args), IsEmpty()) << c.name;
        ASSERT_FALSE(errors().empty()) << c.name;
        EXPECT_EQ(errors().back(), c.reason) << c.name;
        EXPECT_THAT(sink.message_data("error").back(), HasSubstr(c.detail)) << c.name;
        // The source lies in the same folder as the results, so this shows both that the refused
        // result was deleted and that the source was spared.
        EXPECT_THAT(names_in(out.path()), ElementsAre("part2.avi")) << c.name;
    }
}

TEST_F(WholeOrAbsentTest, TheLongestNameTheFileSystemAllowsCanBeMade) {
    TempDir out;
    // 251 + 4 = 255 bytes, the usual limit for one name on Linux. A work file named by adding
    // anything to the result's name would be too long to create.
    std::string name = std::string(251, 'n') + ".mp4";
    auto done = run_job("L", job_args({"-c", "copy"}, out.path() / name));
    EXPECT_THAT(done, ElementsAre("L:::successful," + (out.path() / name).string()));
    EXPECT_THAT(names_in(out.path()), ElementsAre(name));
}

TEST_F(WholeOrAbsentTest, InputsThroughProtocolsAreRefusedBeforeTheToolStarts) {
    TempDir dir;
    std::string fifo = (dir.path() / "x.mp4").string();
    // Nothing writes to this FIFO, so a tool that opened it for reading would block. That turns a
    // missed refusal into a timeout below.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& input :
         std::vector<std::string>{"file:" + fifo, "pipe:0", "concat:" + clip().string()}) {
        CancelScope scope;
        RunOptions options;
        options.scope = &scope;
        // Runs on another thread so that the wait can be bounded. scope, options and input are
        // held by reference, which works because get() below ends the run before they go out of
        // scope.
        auto run = std::async(std::launch::async, [&] {
            return run_ffmpeg(
                installed_tool(), "P",
                {"-hide_banner", "-i", input, (dir.path() / "o.mp4").string()},
                [](const std::string&) {}, options);
        });
        bool answered = run.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        if (!answered) scope.cancel();  // a tool blocked on the FIFO: end it so the test ends
        EXPECT_TRUE(answered) << input;
        EXPECT_FALSE(run.get().ok()) << input;
    }
    // The FIFO alone remains, so no form of input led to an o.mp4.
    EXPECT_THAT(names_in(dir.path()), ElementsAre("x.mp4"));
}

TEST_F(WholeOrAbsentTest, ASettingsFileThatNeverEndsLetsEveryCommandAnswer) {
    if (std::string(VIDEOTOOLS_BINARY).empty()) GTEST_SKIP() << "built without the program";
    TempDir cwd;
    fs::create_directories(home.config_file().parent_path());
    struct Case {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"a FIFO", [&] { mkfifo(home.config_file().c_str(), 0600); }},
        {"/dev/urandom", [&] { fs::create_symlink("/dev/urandom", home.config_file()); }},
        {"/dev/zero", [&] { fs::create_symlink("/dev/zero", home.config_file()); }},
    };
    for (const auto& c : cases) {
        // Removes a symbolic link itself, not the device it points to. On the first round nothing
        // is there, which fs::remove reports without an error.
        fs::remove(home.config_file());
        c.make();
        // The program started is timeout, with the real one as its argument, so a command stuck on
        // the settings file is ended after 30 seconds.
        auto output = run_program(cwd.path(), home.path(),
                                  {"30", VIDEOTOOLS_BINARY, "--call", "getdefaultsplitsec"}, {},
                                  "/usr/bin/timeout");
        EXPECT_EQ(output.status, 0) << c.name << " (124: it hung)";
        ASSERT_FALSE(output.lines.empty()) << c.name;
        EXPECT_EQ(decode_payload(output.lines.back())["obj"], "3600") << c.name << ": the default";
    }
}

// The program is killed mid-job: its tool ends with it, no result appears
// under a final name, and the next start removes what the job left, in any
// folder.
TEST_F(WholeOrAbsentTest, AProgramKilledMidJobLeavesNothingAfterTheNextStart) {
    if (std::string(VIDEOTOOLS_BINARY).empty()) GTEST_SKIP() << "built without the program";
    if (!fs::exists(fs::path(VIDEOTOOLS_BINARY).parent_path() / "ffmpeg" / "ffmpeg"))
        GTEST_SKIP() << "the program's tool folder is made by scripts/setup";
    TempDir sources;
    // Many tiny frames: a stream copy of them takes a while.
    make_clip(sources.path() / "long.mp4", "20");
    make_clip(sources.path() / "long.mkv", "20");
    struct Case {
        const char* name;
        std::string command;
        // Takes the folder as a parameter because each combination of base and case gets a new
        // one.
        std::function<std::string(const fs::path& out)> request;
        std::string work_suffix;  // what the job makes beside its result
    } cases[] = {
        {"conversion", "run_ffmpeg",
         [&](const fs::path& out) {
             // -re reads the input at its playing speed, so copying the six-second clip takes
             // about six seconds and leaves time to kill the program midway.
             return nlohmann::json({"-hide_banner", "-y", "-re", "-i", clip().string(), "-c",
                                    "copy", (out / "clip.mkv").string()})
                 .dump();
         },
         ".part.mkv"},
        {"split", "run_ffmpeg",
         [&](const fs::path& out) {
             return nlohmann::json({"-hide_banner", "-y", "-re", "-i", clip().string(), "-c",
                                    "copy", "-map", "0", "-f", "segment", "-segment_time", "1",
                                    "-reset_timestamps", "1", (out / "clip_分割_%3d.mp4").string()})
                 .dump();
         },
         ".pieces"},
        {"merge", "merge-video",
         [&](const fs::path& out) {
             return nlohmann::json(
                        {{"file",
                          {{{"id", "1"}, {"filepath", (sources.path() / "long.mp4").string()}},
                           {{"id", "2"}, {"filepath", (sources.path() / "long.mkv").string()}}}},
                         {"dir", out.string()}})
                 .dump();
         },
         ".merge"},
    };
    // On a RAM disk as anywhere else.
    std::vector<fs::path> bases = {fs::temp_directory_path()};
    if (fs::is_directory("/dev/shm")) bases.push_back("/dev/shm");
    for (const auto& base : bases)
        for (const auto& c : cases) {
            TempDir out(base);
            SCOPED_TRACE(out.path().string());
            std::string request = c.request(out.path());
            // The two commands take their arguments differently: a merge has its request first and
            // an empty second argument, while run_ffmpeg has the job id "K" first and the request
            // second.
            std::string first = c.command == "merge-video" ? request : "K";
            std::string second = c.command == "merge-video" ? "" : request;
            // The strings passed to the program are built before the fork, so the child merely
            // redirects its output and starts the program.
            pid_t program = fork();
            if (program == 0) {
                int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                dup2(null, 2);
                execl(VIDEOTOOLS_BINARY, VIDEOTOOLS_BINARY, "--call", c.command.c_str(),
                      first.c_str(), second.c_str(), nullptr);
                // Reached when execl fails. _exit skips the destructors and exit handlers of the
                // copied test process, which could otherwise act on the parent's files.
                _exit(127);
            }
            // execl keeps the process id, so the id from fork is also the program's own. For
            // process 4321 the work names start with ".vt-4321-".
            std::string lead = ".vt-" + std::to_string(program) + "-";
            // Killed once the job has begun to write.
            auto writing = [&] {
                // A work file counts as soon as it exists, but a work folder must hold something,
                // since it can be created before the tool writes into it.
                for (const auto& name : names_in(out.path())) {
                    if (!name.starts_with(lead) || !name.ends_with(c.work_suffix)) continue;
                    fs::path work = out.path() / name;
                    if (!fs::is_directory(work) || !fs::is_empty(work)) return true;
                }
                return false;
            };
            // The outcome is kept and asserted after the kill, so that a failure here doesn't
            // leave the program running.
            const bool began = wait_for(writing);
            // SIGKILL can't be caught, so the program gets no chance to clean up. waitpid then
            // confirms that it has ended and reaps it.
            kill(program, SIGKILL);
            waitpid(program, nullptr, 0);
            ASSERT_TRUE(began) << c.name << ": no work file appeared";

            auto tools_left = [&] {
                size_t left = 0;
                // A process that loses its parent is normally adopted by process 1, so an orphaned
                // tool is looked for there. The output folder in its command line tells it from
                // unrelated processes, as the folder is unique to this round.
                for (const auto& [pid, name] : children_of(1)) {
                    std::string command_line =
                        read_text("/proc/" + std::to_string(pid) + "/cmdline");
                    if (command_line.find(out.path().string()) != std::string::npos) ++left;
                }
                return left;
            };
            // Polls because the tool may end slightly after the program does.
            EXPECT_TRUE(wait_for([&] { return tools_left() == 0; }, std::chrono::seconds(10)))
                << c.name << ": the tool outlived the program";
            for (const auto& name : names_in(out.path()))
                EXPECT_TRUE(name.starts_with(lead))
                    << c.name << ": " << name << " under a final name";

            TempDir elsewhere;
            // Starts in another folder with a command that has nothing to do with the job, and no
            // argument names the folder to tidy. It is given the state folder of home, and the
            // leftovers must be gone once it returns.
            auto next = run_program(elsewhere.path(), home.path(), {"--call", "getdefaultsplitsec"},
                                    {{"XDG_STATE_HOME", home.state_folder().string()}});
            EXPECT_EQ(next.status, 0);
            EXPECT_THAT(names_in(out.path()), IsEmpty()) << c.name << ": left after the next start";
        }
}
