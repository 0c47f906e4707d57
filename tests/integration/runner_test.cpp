/*
 * Drives run_ffmpeg and the gateway command of the same name end to end, checking the texts a
 * caller receives and the files left on disk. RunnerTest uses the installed tool on a short clip
 * shared by its suite; ScriptedRunnerTest swaps in a shell script whose output each test dictates.
 * Direct runs deliver their texts through a Messages callback, gateway runs through events in a
 * RecordingSink plus a reply. In both, a successful run ends with the text
 * "<id>:::successful,<path>", so the tests treat the last text apart from the progress before it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "gateway/api_gateway.h"
#include "media/run/ffmpeg.h"
#include "media/run/job_output.h"
#include "media_fixtures.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace fs = std::filesystem;

// Collects the progress texts of one run.
struct Messages {
    // Guards texts while a run appends to it. The tests read texts without the lock, after
    // run_ffmpeg has returned, so no callback may arrive later than that.
    std::mutex mutex;
    std::vector<std::string> texts;
    // The callback captures this, so the Messages object must stay in place and outlive the run it
    // is handed to.
    ProgressCallback callback() {
        return [this](const std::string& text) {
            std::lock_guard lock(mutex);
            texts.push_back(text);
        };
    }
};

// The input clip is made once per suite, while the folders, sink and gateway environment are fresh
// for each test, because gtest builds a new fixture object every time. Tests should write into
// out, not beside the shared clip.
class RunnerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder = new TempDir;
        make_clip(folder->path() / "in.mp4", "3");
    }
    static void TearDownTestSuite() { delete folder; }
    static std::string input() { return (folder->path() / "in.mp4").string(); }
    // A pointer, so that the folder comes into being in SetUpTestSuite and not during static
    // initialisation.
    static TempDir* folder;

    TempDir out;
    TempConfigHome home;
    RecordingSink sink;
    ScriptedDialogs dialogs;
    // Built from sink and dialogs, so it must stay declared below them: members are initialised in
    // declaration order.
    GatewayEnv env{sink, dialogs};
};
TempDir* RunnerTest::folder = nullptr;

// The second name holds one backslash on disk, a\b.mp4, and the success text writes it doubled,
// a\\b.mp4. The file check uses the plain name, so the doubling belongs to the text alone.
TEST_F(RunnerTest, ReportsProgressAgainstTheTotalAndQuotesTheOutputPath) {
    struct Case {
        std::string name;
        std::string reported;  // the path as the success text writes it
    } cases[] = {{"a b.mp4", "a b.mp4"}, {"a\\b.mp4", "a\\\\b.mp4"}};
    for (const auto& c : cases) {
        std::string output = (out.path() / c.name).string();
        Messages messages;
        auto run = run_ffmpeg(installed_tool(), "ABC",
                              {"-hide_banner", "-y", "-i", input(), "-c", "copy", output},
                              messages.callback());
        ASSERT_TRUE(run.ok()) << run.error();
        ASSERT_FALSE(messages.texts.empty());
        EXPECT_EQ(messages.texts.back(),
                  "ABC:::successful," + out.path().string() + "/" + c.reported);
        // Stops before the last text, which is the success message. Writing i + 1 < size() also
        // avoids the wrap-around that size() - 1 would give on an empty list. A quick copy may
        // finish without any progress text, and the loop then checks nothing. The pattern wants a
        // position of at least 1 against the clip's whole total of 3.
        for (size_t i = 0; i + 1 < messages.texts.size(); ++i)
            EXPECT_TRUE(std::regex_match(
                messages.texts[i], std::regex("ABC:::[1-9][0-9]*,3,at=[0-9]+\\.[0-9]{3},of=3\\.000,"
                                              "run=[0-9]+\\.[0-9]{3}(,speed=[0-9.]+)?")))
                << messages.texts[i];
        EXPECT_TRUE(fs::exists(output));
    }
}

TEST_F(RunnerTest, ProgressMovesWithTheRealToolWhileTheJobRuns) {
    // Read at its native rate, the clip lasts several progress blocks; the
    // tool writes its error stream in many small pieces meanwhile.
    std::string output = (out.path() / "paced.mp4").string();
    Messages messages;
    auto run = run_ffmpeg(installed_tool(), "R",
                          {"-hide_banner", "-re", "-i", input(), "-c", "copy", output},
                          messages.callback());
    ASSERT_TRUE(run.ok()) << run.error();
    ASSERT_GE(messages.texts.size(), 3u) << "at least two progress messages and the final one";
    EXPECT_EQ(messages.texts.back(), "R:::successful," + output);
    int64_t last = 0;
    double last_precise = 0;
    double last_run = 0;
    bool speed_told = false;
    for (size_t i = 0; i + 1 < messages.texts.size(); ++i) {
        std::smatch parts;
        // Groups 1 to 4 are the whole-second position, the same time with milliseconds, the
        // seconds the run has taken, and the optional speed field.
        ASSERT_TRUE(std::regex_match(messages.texts[i], parts,
                                     std::regex("R:::([0-9]+),3,at=([0-9]+\\.[0-9]{3}),of=3\\.000,"
                                                "run=([0-9]+\\.[0-9]{3})(,speed=[0-9.]+)?")))
            << messages.texts[i];
        int64_t position = std::stoll(parts[1]);
        double precise = std::stod(parts[2]);
        EXPECT_GE(position, last) << "the position never goes back";
        EXPECT_GE(precise, last_precise) << "the position never goes back";
        // The cast cuts towards zero, so at=1.960 must go with position 1, not 2.
        EXPECT_EQ(position, static_cast<int64_t>(precise)) << "the whole seconds of the same time";
        last = position;
        last_precise = precise;
        double run = std::stod(parts[3]);
        EXPECT_GE(run, last_run) << "the run's seconds never go back";
        last_run = run;
        // Overwritten on every round, so after the loop it speaks for the last progress text only;
        // earlier ones may lack a speed.
        speed_told = parts[4].matched;
    }
    EXPECT_GE(last, 1);
    EXPECT_TRUE(speed_told) << "the last progress text carries the tool's speed";
}

// The arguments carry -y, yet an existing file must survive: a free name is chosen for the result
// instead. The first pass finds result.mp4 taken and yields "result (2).mp4"; the second finds
// both taken and yields "result (3).mp4".
TEST_F(RunnerTest, NeverOverwritesAnExistingOutput) {
    std::string output = (out.path() / "result.mp4").string();
    write_text(output, "keep me");
    for (const char* expected : {"result (2).mp4", "result (3).mp4"}) {
        Messages messages;
        ASSERT_TRUE(run_ffmpeg(installed_tool(), "T", {"-y", "-i", input(), "-c", "copy", output},
                               messages.callback()));
        EXPECT_EQ(messages.texts.back(), "T:::successful," + (out.path() / expected).string());
        EXPECT_TRUE(fs::exists(out.path() / expected));
    }
    EXPECT_EQ(read_text(output), "keep me");
}

// The output here is a pattern, not a file name, so it must reach the tool and the success text
// without a " (2)" added. The tool fills %3d with zeros, which makes the first piece part_000.mp4.
TEST_F(RunnerTest, LeavesASegmentPatternAlone) {
    std::string pattern = (out.path() / "part_%3d.mp4").string();
    Messages messages;
    ASSERT_TRUE(run_ffmpeg(installed_tool(), "S",
                           {"-y", "-i", input(), "-c", "copy", "-f", "segment", "-segment_time",
                            "1", "-reset_timestamps", "1", pattern},
                           messages.callback()));
    EXPECT_EQ(messages.texts.back(), "S:::successful," + pattern);
    EXPECT_TRUE(fs::exists(out.path() / "part_000.mp4"));
}

TEST_F(RunnerTest, CommandPostsProgressThenRepliesAfterTheRun) {
    std::string output = (out.path() / "copy.mp4").string();
    nlohmann::json args = {"-y", "-i", input(), "-c", "copy", output};
    std::string reply = api_gateway(env, "run_ffmpeg", "ABC", args.dump());
    EXPECT_EQ(nlohmann::json::parse(reply)["code"], 0);
    EXPECT_EQ(decode_payload(reply),
              (nlohmann::ordered_json{{"obj", "done"}, {"args", output}, {"data", ""}}))
        << "the reply names the result";
    EXPECT_TRUE(fs::exists(output)) << "the reply comes after the run";
    // Taken after api_gateway has returned, so the list holds the whole run's events. Each of them
    // must be a progress record, the success text included.
    auto events = sink.events();
    ASSERT_FALSE(events.empty());
    for (const auto& event : events) {
        EXPECT_EQ(event.name, "message");
        auto record = event.json();
        // Checks the order of the keys as well as their values: an object with sorted keys would
        // start with "args".
        EXPECT_EQ(record.begin().key(), "obj");
        EXPECT_EQ(record["obj"], "FFmpegProgress");
        EXPECT_EQ(record["data"], "正在处理程序");
    }
    EXPECT_EQ(events.back().json()["args"], "ABC:::successful," + output);
}

// A folder the job may not write into: a read-only file system for root
// (which any permission lets through), a folder without write permission
// for anyone else. It holds a copy of the clip.
class UnwritableFolder {
  public:
    // The folder is created inside base, which lets a test choose the name of the folder above it.
    // If a mount or chmod fails, ready_ stays false, so check ready() before relying on the
    // folder.
    explicit UnwritableFolder(const fs::path& clip,
                              const fs::path& base = fs::temp_directory_path())
        : folder_(base) {
        if (geteuid() == 0) {
            // The new mount hides the directory beneath it, so the clip has to be copied in
            // afterwards. The clip must fit into the 4 MB given here.
            if (mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, "size=4m,mode=0755") != 0)
                return;
            mounted_ = true;
            fs::copy_file(clip, path() / "clip.mp4");
            // Mounted writable first and remounted read-only only now, since the copy above needs
            // to write.
            ready_ = mount(nullptr, folder_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY,
                           nullptr) == 0;
        } else {
            fs::copy_file(clip, path() / "clip.mp4");
            ready_ = chmod(folder_.path().c_str(), 0555) == 0;
        }
    }
    ~UnwritableFolder() {
        // MNT_DETACH takes the mount out of the tree at once, even if something still holds a file
        // in it open. It has to come before the chmod, which is meant for the directory
        // underneath. folder_ is destroyed after this body, when the mount is gone and write
        // permission is back.
        if (mounted_) umount2(folder_.path().c_str(), MNT_DETACH);
        chmod(folder_.path().c_str(), 0755);
    }
    bool ready() const { return ready_; }
    const fs::path& path() const { return folder_.path(); }
    // What the reason adds for a read-only disk.
    std::string read_only_note() const { return mounted_ ? "（磁盘只读）" : ""; }

  private:
    TempDir folder_;
    // Set once the first mount has succeeded, even if the remount then fails, so the destructor
    // still unmounts. It also decides whether the expected reason carries the read-only note.
    bool mounted_ = false;
    bool ready_ = false;
};

TEST_F(RunnerTest, CommandReportsFailuresInChineseWithTheToolsLine) {
    UnwritableFolder locked(input());
    ASSERT_TRUE(locked.ready());
    fs::create_directory(out.path() / "50% 盘");
    // This one sits inside out. As a local it is destroyed before the fixture's members, so its
    // mount is gone by the time out is cleaned up.
    UnwritableFolder percent_locked(input(), out.path() / "50% 盘");
    ASSERT_TRUE(percent_locked.ready());
    const std::string clip = (locked.path() / "clip.mp4").string();
    const std::string notes = (out.path() / "notes.mp4").string();
    write_text(notes, "not a video\n");
    const std::string missing = (out.path() / "gone.mp4").string();
    // Each case runs through the gateway and names the reason, the start of the detail and the
    // kind it must produce. For a single output the detail starts with the output path, for a
    // segment pattern with the folder. The percent-sign case passes the folder through
    // pattern_literal, yet expects its plain name back in both texts.
    struct Case {
        const char* name;
        std::string extadata;
        std::string reason;
        std::string detail;  // the start of it
        const char* kind;
    } cases[] = {
        {"a missing input",
         nlohmann::json({"-y", "-i", missing, "-c", "copy", (out.path() / "gone.mkv").string()})
             .dump(),
         "文件不存在或无法读取：gone.mp4", missing + ": No such file or directory", "missing"},
        {"a text file named like a video",
         nlohmann::json({"-y", "-i", notes, "-c", "copy", (out.path() / "notes.mkv").string()})
             .dump(),
         "文件已损坏：notes.mp4", "mov,mp4,m4a,3gp,3g2,mj2: moov atom not found", "damaged"},
        {"a codec the format cannot hold",
         nlohmann::json({"-y", "-i", input(), "-c", "copy", (out.path() / "in.webm").string()})
             .dump(),
         "不支持的编码：WEBM 格式不支持源文件的编码", "webm: Only VP8 or VP9", "unsupported"},
        {"a folder the job may not write into",
         nlohmann::json({"-y", "-i", clip, "-c", "copy", (locked.path() / "clip.mkv").string()})
             .dump(),
         "没有权限写入：" + locked.path().string() + locked.read_only_note(),
         (locked.path() / "clip.mkv").string() + ": ", "no_permission"},
        {"pieces in a folder the job may not write into",
         nlohmann::json({"-y", "-i", clip, "-c", "copy", "-f", "segment", "-segment_time", "1",
                         (locked.path() / "clip_分割_%3d.mp4").string()})
             .dump(),
         "没有权限写入：" + locked.path().string() + locked.read_only_note(),
         locked.path().string() + ": ", "no_permission"},
        {"pieces in such a folder whose name holds a percent sign",
         nlohmann::json(
             {"-y", "-i", clip, "-c", "copy", "-f", "segment", "-segment_time", "1",
              pattern_literal((percent_locked.path() / "clip_分割_").string()) + "%3d.mp4"})
             .dump(),
         "没有权限写入：" + percent_locked.path().string() + percent_locked.read_only_note(),
         percent_locked.path().string() + ": ", "no_permission"},
        {"an empty list", "[]", "没有要执行的处理", "No arguments provided", "refused"},
        {"not a list", "{\"a\":1}", "处理参数无法读取", "Invalid argument list: ", "refused"},
    };
    for (const auto& c : cases) {
        // Shadows the fixture's sink and env, so one case's events cannot count towards the next.
        RecordingSink sink;
        GatewayEnv env{sink, dialogs};
        std::string reply = api_gateway(env, "run_ffmpeg", "ABC", c.extadata);
        // The code is 0 although the job failed; the failure is told inside the payload, as obj
        // "failed".
        EXPECT_EQ(nlohmann::json::parse(reply)["code"], 0) << c.name;
        EXPECT_THAT(sink.message_args("FFmpegProgress"), IsEmpty()) << c.name;
        std::vector<nlohmann::ordered_json> errors;
        for (const auto& event : sink.events())
            if (event.json()["obj"] == "error") errors.push_back(event.json());
        // An assertion that stops the test, because errors[0] is read next.
        ASSERT_EQ(errors.size(), 1u) << c.name;
        std::string reason = errors[0]["args"], detail = errors[0]["data"];
        EXPECT_EQ(reason, c.reason) << c.name << " / " << detail;
        // Only the start is compared. What follows can vary: a read-only mount and a missing write
        // permission give different system messages after the colon.
        EXPECT_THAT(detail, ::testing::StartsWith(c.detail)) << c.name;
        nlohmann::ordered_json behind{{"detail", detail}, {"kind", c.kind}};
        EXPECT_EQ(decode_payload(reply),
                  (nlohmann::ordered_json{{"obj", "failed"}, {"args", reason}, {"data", behind}}))
            << c.name << ": the reply tells the failure and its kind as the event does";
        // Neither text may show the tool's path or the ".vt-" working name under which the tool
        // writes its output.
        for (const std::string& text : {reason, detail}) {
            EXPECT_THAT(text, Not(HasSubstr(get_ffmpeg()))) << c.name;
            EXPECT_THAT(text, Not(HasSubstr(".vt-"))) << c.name;
        }
    }
    EXPECT_THAT(names_in(locked.path()), ElementsAre("clip.mp4")) << "nothing left behind";
}

TEST_F(RunnerTest, ASplitTellsItsPiecesWithTheirLengthsBeforeItsSuccess) {
    const fs::path source = out.path() / "film.mp4";
    // A stream copy can only cut at key frames, so their spacing is what makes one-second pieces
    // possible.
    make_clip(source, "3", {"-g", "50"});  // a key frame every second
    const std::string pattern = (out.path() / "film_分割_%3d.mp4").string();
    nlohmann::json args = {"-y",
                           "-i",
                           source.string(),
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
                           pattern};

    api_gateway(env, "run_ffmpeg", "S1", args.dump());

    auto events = sink.events();
    auto pieces_event = std::find_if(events.begin(), events.end(), [](const auto& event) {
        return event.json()["obj"] == "FFmpegPieces";
    });
    ASSERT_NE(pieces_event, events.end());
    EXPECT_EQ(events.back().json()["args"], "S1:::successful," + pattern)
        << "the pieces come before the success text";
    // The args field is a string that itself holds JSON, hence the second parse.
    auto made = nlohmann::json::parse(pieces_event->json()["args"].get<std::string>());
    EXPECT_EQ(made["id"], "S1");
    std::vector<std::string> paths;
    double total = 0;
    for (const auto& piece : made["pieces"]) {
        paths.push_back(piece["path"]);
        double seconds = piece["seconds"];
        EXPECT_NEAR(seconds, 1.0, 0.1) << piece["path"];
        total += seconds;
    }
    // Fixes the number of pieces and their order too: three seconds cut every second give 000, 001
    // and 002.
    EXPECT_THAT(paths, ElementsAre((out.path() / "film_分割_000.mp4").string(),
                                   (out.path() / "film_分割_001.mp4").string(),
                                   (out.path() / "film_分割_002.mp4").string()));
    EXPECT_NEAR(total, 3.0, 0.1);
    for (const auto& path : paths) EXPECT_TRUE(fs::exists(path)) << path;
}

// Cases the real tool cannot be made to show, with a script in its place.
class ScriptedRunnerTest : public ::testing::Test {
  protected:
    // Holds the script, the texts it plays and the records it leaves. Each tool_for call
    // overwrites err.txt and out.txt, so a Tool from an earlier call would play the newer texts.
    TempDir dir;
    Tool tool_for(const std::string& stderr_text, const std::string& stdout_text) {
        // The texts go through files, so they need no shell quoting inside the script.
        write_text(dir.path() / "err.txt", stderr_text);
        write_text(dir.path() / "out.txt", stdout_text);
        std::string d = dir.path().string();
        // The read-through branch exits before anything is recorded, so args.txt, pwd.txt and
        // stdin.txt describe the real job. That job notes its arguments one per line, plays
        // err.txt on the error stream and out.txt on standard output, then writes "made" to its
        // output. With a Duration line, the 30 redraws take about 0.3 seconds, which gives that
        // line time to be read before progress arrives on the other stream.
        std::string program = make_fake_tool(
            dir.path() / "tool",
            // Asked to read the finished output through, describe a whole file.
            "case \" $* \" in *' -f null '*)\n"
            "  printf 'Input #0, mov, from x:\\n  Duration: 00:01:40.00, start: 0\\n"
            "    Stream #0:0: Video: h264, yuv420p, 64x48\\n' >&2\n"
            "  printf 'frame=0\\nout_time_us=0\\nprogress=end\\n'; exit 0;;\nesac\n"
            "printf '%s\\n' \"$@\" > '" +
                d + "/args.txt'\npwd > '" + d + "/pwd.txt'\n" + "readlink /proc/$$/fd/0 > '" + d +
                "/stdin.txt'\n" + "cat '" + d + "/err.txt' >&2\n" +
                // Like the real tool, redraw a status line for a while before the
                // progress blocks come, in small pieces with pauses.
                "if grep -q Duration '" + d + "/err.txt'; then\n" +
                "  for i in $(seq 30); do printf 'frame=%d fps=0.0\\r' $i >&2; sleep 0.01; done\n"
                "fi\n" +
                "cat '" + d + "/out.txt'\n" +
                // The output is the last argument, or the one before an
                // appended "-progress pipe:1".
                "if [ \"${@: -2:1}\" = -progress ]; then out=\"${@: -3:1}\"; "
                "else out=\"${@: -1}\"; fi\n"
                "echo made > \"$out\"\nexit 0\n");
        // The second value is the folder the tool runs in; pwd.txt later confirms it.
        return {program, d};
    }
    std::vector<std::string> run(const Tool& tool, std::vector<std::string> args) {
        Messages messages;
        auto result = run_ffmpeg(tool, "ABC", std::move(args), messages.callback());
        // EXPECT and not ASSERT, because gtest's fatal assertions need a function that returns
        // void.
        EXPECT_TRUE(result.ok()) << result.error();
        return messages.texts;
    }
};

TEST_F(ScriptedRunnerTest, ProgressMessagesFollowTheDurationLine) {
    // Mixes times that cannot be used, a huge negative one and N/A, with a single good one, 50
    // seconds. With a duration of 00:01:40, that is 100 seconds, only the good one gives a text:
    // 50,100. With a duration of N/A the texts fall back to 1,100 without further fields, and with
    // no duration line there is no progress at all.
    const std::string progress =
        "frame=0\nout_time_us=-9223372036854775807\nout_time=-577014:32:22.775807\n"
        "progress=continue\nout_time=00:00:50.000000\nout_time=N/A\nprogress=end\n";
    struct Case {
        const char* name;
        std::string stderr_text;
        std::vector<std::string> messages;
    } cases[] = {
        {"known total",
         "  Duration: 00:01:40.00, start: 0.0\n",
         {"ABC:::50,100,at=50.000,of=100.000,run=S"}},
        {"total N/A",
         "  Duration: N/A, start: 0.0\n",
         {"ABC:::1,100", "ABC:::1,100", "ABC:::1,100", "ABC:::1,100"}},
        {"no duration line", "Input #0, something\n", {}},
    };
    const std::string output = (dir.path() / "x.mp4").string();
    for (const auto& c : cases) {
        auto expected = c.messages;
        expected.push_back("ABC:::successful," + output);
        // The seconds since the start vary from run to run.
        auto texts = run(tool_for(c.stderr_text, progress), {"-i", "in", output});
        for (auto& text : texts)
            text = std::regex_replace(text, std::regex(",run=[0-9]+\\.[0-9]{3}"), ",run=S");
        EXPECT_EQ(texts, expected) << c.name;
        // A leftover file would make the next case's result "x (2).mp4".
        fs::remove(output);
    }
}

TEST_F(ScriptedRunnerTest, AsksForProgressOnceAndRunsInTheToolFolderWithEmptyInput) {
    // The tool never sees the name the caller asked for: it gets a hidden working name in the same
    // folder, with the same extension. The random parts make this a pattern, so the recorded
    // arguments are matched as a regular expression.
    const std::string work_name = dir.path().string() + "/\\.vt-[0-9]+-[a-z0-9]+\\.part\\.mp4\n";
    struct Case {
        std::vector<std::string> args;
        std::string run;  // the tool's arguments, as a pattern
    } cases[] = {
        // A list that asks for progress on standard output (the pages' lists
        // do) is run as it is: the progress is asked for once.
        {{"-i", "a.mp4", "-progress", "pipe:1", "taken.mp4"},
         "-i\na.mp4\n-progress\npipe:1\n" + work_name},
        // Any other list gets the progress arguments after its output.
        {{"-i", "a.mp4", "taken.mp4"}, "-i\na.mp4\n" + work_name + "-progress\npipe:1\n"},
    };
    for (const auto& c : cases) {
        // Both streams are empty, so the success text is the only one expected.
        auto tool = tool_for("", "");
        write_text(dir.path() / "taken.mp4", "x");
        auto texts = run(tool, c.args);
        // A relative output is seen from the tool folder, the way the tool sees it.
        EXPECT_THAT(texts,
                    ElementsAre("ABC:::successful," + dir.path().string() + "/taken (2).mp4"));
        auto args = read_text(dir.path() / "args.txt");
        EXPECT_TRUE(std::regex_match(args, std::regex(c.run))) << args;
        // The script wrote this line to the working name; finding it here shows that the result
        // was moved to its final name.
        EXPECT_EQ(read_text(dir.path() / "taken (2).mp4"), "made\n");
        EXPECT_EQ(read_text(dir.path() / "pwd.txt"), dir.path().string() + "\n");
        EXPECT_EQ(read_text(dir.path() / "stdin.txt"), "/dev/null\n");
        // Frees the name again, or the second case would end up as "taken (3).mp4".
        fs::remove(dir.path() / "taken (2).mp4");
    }
}

TEST_F(ScriptedRunnerTest, FailsWithoutArgumentsOrTool) {
    Messages messages;
    auto empty = run_ffmpeg(tool_for("", ""), "ABC", {}, messages.callback());
    EXPECT_EQ(empty.error(), "没有要执行的处理");
    EXPECT_EQ(empty.detail(), "No arguments provided");
    // The script writes args.txt whenever it runs a job, so its absence shows that nothing was
    // started.
    EXPECT_FALSE(fs::exists(dir.path() / "args.txt")) << "no process for an empty list";

    // The program path does not exist, so starting it fails and the detail is the system's own
    // error text.
    auto missing = run_ffmpeg(Tool{(dir.path() / "none").string(), dir.path().string()}, "ABC",
                              {"x.mp4"}, messages.callback());
    EXPECT_EQ(missing.error(), "无法启动 ffmpeg");
    EXPECT_EQ(missing.detail(), "No such file or directory");
    // Both attempts share one Messages, so this covers the two together: a run that never starts
    // sends no text.
    EXPECT_THAT(messages.texts, IsEmpty());
}
