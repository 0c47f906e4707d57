/*
 * Runs the application's base helpers against fixed inputs: paths and text ordering, packed
 * assets, logging, task running, deployment settings, file names as bytes, and failure results.
 * Tests that need files or settings work in a temporary folder or change environment variables of
 * the whole process, so what one of them leaves set would reach the next. The pool and lane tests
 * pass in a starter that refuses to make threads and use promises to fix the order of events, with
 * ten-second limits so that a stuck task fails the test instead of hanging it. Many tests are
 * tables of cases walked by a loop, and the failure message names the case.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <future>
#include <regex>
#include <system_error>
#include <thread>
#include <vector>

#include "app/assets.h"
#include "app/byte_text.h"
#include "app/deployment.h"
#include "app/json_text.h"
#include "app/logging.h"
#include "app/ordered_lane.h"
#include "app/result.h"
#include "app/task_pool.h"
#include "app/text.h"
#include "platform/program_dir.h"
#include "test_support.h"

TEST(ProgramDir, ParentOfTheExecutableOrDot) {
    EXPECT_EQ(program_dir_of("/opt/app/videotools"), "/opt/app");
    EXPECT_EQ(program_dir_of("/videotools"), "/");
    EXPECT_EQ(program_dir_of("videotools"), ".");
    // The folder exists in the path but is not valid UTF-8, so the answer falls back to "."; the
    // next line shows that non-ASCII names in valid UTF-8 are kept.
    EXPECT_EQ(program_dir_of("/opt/\xff\xfe/videotools"), ".");
    EXPECT_EQ(program_dir_of("/opt/视频/videotools"), "/opt/视频");
    // Holds only when the running test binary is called unit_tests and lies in the folder that
    // get_current_path returns.
    std::string here = get_current_path();
    EXPECT_TRUE(std::filesystem::exists(here + "/unit_tests")) << here;
}

// Digit runs compare as numbers, so 2 comes before 10 although the byte '1' sorts before '2'.
// Equal values still need a fixed order: "1" goes before "01", and never the other way round. The
// last pair has 20 and 21 digits, both beyond 64 bits, so converting the runs to uint64_t would
// not do.
TEST(Text, NaturalOrderComparesRunsOfDigitsByValue) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    } cases[] = {
        {"第2集", "第10集", true},
        {"第10集", "第2集", false},
        {"ep9.mp4", "ep010.mp4", true},
        {"01", "1", false},
        {"1", "01", true},
        {"a", "b", true},
        {"a1b2", "a1b10", true},
        {"same", "same", false},
        {"clip", "clip1", true},
        {"x99999999999999999999", "x100000000000000000000", true},
    };
    for (const auto& c : cases) EXPECT_EQ(natural_less(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(Text, LossyUtf8ReplacesOnlyBrokenSequences) {
    // The literal is split because a hex escape takes every hex digit that follows: "\xffb" would
    // be read as one escape.
    EXPECT_EQ(to_utf8_lossy("a\xff"
                            "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(to_utf8_lossy("合并"), "合并");
    // The first two bytes of a three-byte character: each stray byte gets its own replacement
    // mark, so two come out, not one for the cut sequence.
    EXPECT_EQ(to_utf8_lossy("\xE5\x90"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // overlong "/"
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
    EXPECT_TRUE(is_valid_utf8("ok 视频 \xF0\x9F\x8E\xAC"));
}

static std::string brotli(const std::string& raw) {
    // size goes in as the room available in out and comes back as the number of bytes written,
    // which is why out is cut to it afterwards.
    size_t size = BrotliEncoderMaxCompressedSize(raw.size());
    std::string out(size, '\0');
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                          reinterpret_cast<const uint8_t*>(raw.data()), &size,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

TEST(Assets, DecompressesByExactPathAndNamesTheType) {
    std::string page = "<!doctype html><title>澄影</title>" + std::string(200000, 'x');
    std::string packed = brotli(page);
    // Half a stream still starts out as valid brotli, so this checks that a decoder running out of
    // input yields nothing rather than the part of the page unpacked so far.
    std::string corrupt = packed.substr(0, packed.size() / 2);
    // The entries hold bare pointers into packed and corrupt, so both strings must stay alive and
    // unchanged while the table is used.
    const AssetEntry table[] = {
        {"/index.html", reinterpret_cast<const unsigned char*>(packed.data()), packed.size()},
        {"/broken.js", reinterpret_cast<const unsigned char*>(corrupt.data()), corrupt.size()},
    };
    EXPECT_EQ(load_asset(table, "/index.html"), page);
    EXPECT_EQ(load_asset(table, "index.html"), std::nullopt);
    EXPECT_EQ(load_asset(table, "/missing.js"), std::nullopt);
    EXPECT_EQ(load_asset(table, "/broken.js"), std::nullopt);

    // The type comes from the path alone: most of these paths are not in the table above.
    EXPECT_EQ(content_type_for("/index.html"), "text/html; charset=utf-8");
    EXPECT_EQ(content_type_for("/vendor.js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(content_type_for("/style.css"), "text/css; charset=utf-8");
    EXPECT_EQ(content_type_for("/404.svg"), "image/svg+xml");
    EXPECT_EQ(content_type_for("/favicon.ico"), "image/x-icon");
    EXPECT_EQ(content_type_for("/logo.png"), "image/png");
}

TEST(Logging, AppendsUpperCaseLevelLinesWithIsoTime) {
    TempDir dir;
    std::string path = (dir.path() / "log" / "app.log").string();
    write_text(dir.path() / "marker", "");
    // The test never creates the "log" folder, so setting up has to make it.
    ASSERT_TRUE(set_up_logging(path));
    spdlog::debug("dropped");
    spdlog::info("文件不符合要求: x");
    spdlog::warn("careful");
    spdlog::error("broken");
    ASSERT_TRUE(set_up_logging(path));  // a second process-like start appends
    spdlog::info("again");
    // The logger is shared by the whole process, so it is silenced before the file is read and its
    // folder removed.
    silence_logging();

    std::string text = read_text(path);
    std::regex line(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d+[+-]\d\d:\d\d \[(INFO|WARN|ERROR)\] - .+)");
    std::istringstream lines(text);
    std::vector<std::string> seen;
    for (std::string l; std::getline(lines, l);) {
        EXPECT_TRUE(std::regex_match(l, line)) << l;
        // Drops the time, whose value cannot be known ahead, by cutting at the first bracket,
        // which opens the level.
        seen.push_back(l.substr(l.find('[')));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"[INFO] - 文件不符合要求: x", "[WARN] - careful",
                                              "[ERROR] - broken", "[INFO] - again"}));
}

TEST(Logging, UnwritableFolderLeavesLoggingOff) {
    TempDir dir;
    // A plain file in the folder's place blocks its creation even for root, which permission bits
    // would not.
    write_text(dir.path() / "log", "a file where the folder should be");
    EXPECT_FALSE(set_up_logging((dir.path() / "log" / "app.log").string()));
    silence_logging();
}

TEST(TaskPool, ALongTaskDoesNotHoldUpOthers) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> finished = 0;
    std::promise<void> all_finished;
    std::promise<void> quick;
    // Made after what its tasks touch: its end waits for them first.
    TaskPool pool;
    // Four tasks block at once, so the quick one below can finish only if the pool gives it a
    // further thread. Each task has its own copy of the shared_future, as waiting on one object
    // from several threads would be a race.
    for (int i = 0; i < 4; ++i)
        pool.submit([&, released] {
            released.wait();
            // The atomic increment gives 4 to exactly one task; a second set_value on the promise
            // would throw.
            if (++finished == 4) all_finished.set_value();
        });
    pool.submit([&] { quick.set_value(); });
    // An EXPECT, not an ASSERT: leaving here would skip the release below, and the pool's end
    // would wait for the blocked tasks for ever.
    EXPECT_EQ(quick.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    release.set_value();
    EXPECT_EQ(all_finished.get_future().wait_for(std::chrono::seconds(10)),
              std::future_status::ready);
}

namespace {

// A starter that cannot make threads, as when the system has none left.
void no_threads(std::function<void()>) {
    // The same error that std::thread's constructor throws when the system refuses a thread.
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

}  // namespace

TEST(TaskPool, WithoutThreadsTheSubmitterRunsTheTaskAndThePoolStillEnds) {
    std::thread::id ran_on;
    {
        // With SIZE_MAX as the limit, the refused start is the only reason for having no worker.
        TaskPool pool(SIZE_MAX, no_threads);
        pool.submit([&] { ran_on = std::this_thread::get_id(); });
        // Read without waiting: submit must have run the task before it returned.
        EXPECT_EQ(ran_on, std::this_thread::get_id());
    }  // a worker counted but never started would keep this waiting for ever
}

TEST(TaskPool, AFailedStartLeavesTheTaskToTheWorkerThatExists) {
    std::atomic<int> starts = 0;
    ThreadStarter first_only = [&](std::function<void()> work) {
        // The first call sees 0 and starts a thread; later ones throw from no_threads and never
        // reach the next line.
        if (starts++ > 0) no_threads(work);
        start_detached_thread(std::move(work));
    };
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<std::thread::id> second;
    {
        TaskPool pool(SIZE_MAX, first_only);
        // Keeps the only worker busy, so the second submit has reason to ask for another thread
        // and meets the refusal.
        pool.submit([released] { released.wait(); });
        pool.submit([&] { second.set_value(std::this_thread::get_id()); });
        release.set_value();
        auto ran_on = second.get_future();
        ASSERT_EQ(ran_on.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_NE(ran_on.get(), std::this_thread::get_id()) << "the worker took it in turn";
    }
    // One start that worked and one that was refused.
    EXPECT_EQ(starts, 2);
}

TEST(OrderedLane, WithoutThreadsTheSubmitterRunsTheTasksInOrder) {
    // Needs no lock, because each task is expected to run on this thread.
    std::vector<int> order;
    OrderedLane lane(no_threads);
    for (int i = 0; i < 3; ++i) lane.submit([&, i] { order.push_back(i); });
    lane.run_and_wait([&] { order.push_back(-1); });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, -1}));
}

TEST(TaskPool, ABoundedPoolQueuesWhatArrivesBeyondItsWorkers) {
    std::atomic<int> running = 0, most_running = 0, finished = 0;
    {
        TaskPool pool(3);
        for (int i = 0; i < 60; ++i)
            pool.submit([&] {
                int now = ++running;
                int seen = most_running;
                // Raises the maximum without a lock. When another task changed it first, the
                // failed exchange loads the new value into seen: with now 2 and seen 1, a maximum
                // that has become 3 ends the loop and is kept.
                while (now > seen && !most_running.compare_exchange_weak(seen, now)) {
                }
                // Makes tasks overlap, so that the peak checked below can rise above one.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                --running;
                ++finished;
            });
    }  // waits for the queue to drain
    EXPECT_EQ(finished, 60);
    EXPECT_LE(most_running, 3);
    // Asks for two rather than three, since the scheduler need not let all three workers overlap.
    EXPECT_GE(most_running, 2) << "the workers ran side by side";
}

TEST(Deployment, ByteLimitsHaveDefaultsAndTakeOnlyPositiveWholeNumbersFromTheEnvironment) {
    struct Setting {
        const char* variable;
        // Called again after each change of the variable, so the value must be read afresh and not
        // cached.
        uint64_t (*read)();
        uint64_t compiled_in;
    };
    const Setting settings[] = {
        {"VIDEOTOOLS_DOWNLOAD_MAX_BYTES", download_max_bytes, 1024ull * 1024 * 1024},
        {"VIDEOTOOLS_UNPACK_MAX_BYTES", unpack_max_bytes, 2048ull * 1024 * 1024},
    };
    const std::pair<const char*, uint64_t> values[] = {
        {"", 0},  // 0: the compiled-in value
        {"5000", 5000},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", 0},  // does not fit
        {"0", 0},
        {"-1", 0},
        {"12k", 0},
        {" 12", 0},
    };
    for (const auto& setting : settings) {
        unsetenv(setting.variable);
        EXPECT_EQ(setting.read(), setting.compiled_in) << setting.variable;
        for (const auto& [text, expected] : values) {
            setenv(setting.variable, text, 1);
            EXPECT_EQ(setting.read(), expected == 0 ? setting.compiled_in : expected)
                << setting.variable << "=" << text;
        }
        unsetenv(setting.variable);
    }
}

TEST(Deployment, TheAdministratorsFileSetsWhatTheEnvironmentDoesNotOverride) {
    TempDir dir;
    std::string file = (dir.path() / "deployment.conf").string();
    write_text(file,
               "# VIDEOTOOLS_HELP_URL=http://commented.out/\n"
               "  VIDEOTOOLS_SERVICE_BASE = https://service.example/live\n"
               "VIDEOTOOLS_DOWNLOAD_BASE=https://first.example/files\n"
               "VIDEOTOOLS_DOWNLOAD_BASE=https://download.example/files/\n"
               "VIDEOTOOLS_DOWNLOAD_MAX_BYTES=5000\n"
               "VIDEOTOOLS_UNPACK_MAX_BYTES=lots\n"
               "VIDEOTOOLS_SIGNING_KEY=\n"
               "not a setting\n");
    // The environment beats the file, so a value inherited from the caller's shell would hide what
    // is tested.
    for (const char* name :
         {"VIDEOTOOLS_SERVICE_BASE", "VIDEOTOOLS_DOWNLOAD_BASE", "VIDEOTOOLS_HELP_URL",
          "VIDEOTOOLS_SIGNING_KEY", "VIDEOTOOLS_DOWNLOAD_MAX_BYTES", "VIDEOTOOLS_UNPACK_MAX_BYTES"})
        unsetenv(name);
    // Taken before the file is named, so the checks below need not know the built-in values.
    std::string compiled_help = help_url();
    std::string compiled_key = signing_key();
    {
        ScopedEnv deployment("VIDEOTOOLS_DEPLOYMENT_FILE", file);
        // The two addresses are normalised in opposite ways: the service base gains a closing
        // slash, while the download base on the next line loses its own.
        EXPECT_EQ(service_base(), "https://service.example/live/");
        EXPECT_EQ(download_base(), "https://download.example/files") << "the last line counts";
        EXPECT_EQ(help_url(), compiled_help) << "a commented line sets nothing";
        EXPECT_EQ(signing_key(), compiled_key) << "an empty value sets nothing";
        EXPECT_EQ(download_max_bytes(), 5000u);
        EXPECT_EQ(unpack_max_bytes(), 2048ull * 1024 * 1024) << "not a number of bytes";

        ScopedEnv service("VIDEOTOOLS_SERVICE_BASE", "http://127.0.0.1:9/live/");
        ScopedEnv bytes("VIDEOTOOLS_DOWNLOAD_MAX_BYTES", "7000");
        EXPECT_EQ(service_base(), "http://127.0.0.1:9/live/") << "the environment wins";
        EXPECT_EQ(download_max_bytes(), 7000u);
    }
    // A missing file means the built-in values, and the 5000 read from the earlier file must not
    // linger.
    ScopedEnv missing("VIDEOTOOLS_DEPLOYMENT_FILE", (dir.path() / "none.conf").string());
    EXPECT_EQ(download_max_bytes(), 1024ull * 1024 * 1024);
    EXPECT_EQ(help_url(), compiled_help);
}

// Names are bytes: the program's own form is valid UTF-8 and gives every
// name back, bytes outside UTF-8 and the marking code points themselves
// among them; the JSON escapes outside are \udcXX and come back the same.
TEST(ByteText, EveryNameComesBackAsItsBytes) {
    struct Case {
        std::string name;
        std::string outside;  // the name's JSON text with byte escapes
    };
    const std::vector<Case> cases = {
        {"plain.mp4", R"("plain.mp4")"},
        {"caf\xE9.mp4", R"("caf\udce9.mp4")"},
        {"\xFF\xFE", R"("\udcff\udcfe")"},
        {"half \xE4\xB8.mp4", R"("half \udce4\udcb8.mp4")"},
        {"\xF4\x8F\xBE\x80 marked", R"("\udcf4\udc8f\udcbe\udc80 marked")"},
        {"中文 say \"hi\"\t\n.mp4", R"("中文 say \"hi\"\t\n.mp4")"},
    };
    for (const auto& c : cases) {
        std::string inside = text_of_name(c.name);
        EXPECT_TRUE(is_valid_utf8(inside)) << c.outside;
        EXPECT_EQ(name_of_text(inside), c.name) << c.outside;
        std::string json = json_with_byte_escapes(dump_compact(nlohmann::ordered_json(inside)));
        EXPECT_EQ(json, c.outside);
        // The escapes must be turned into marks first, because the JSON parser rejects a low
        // surrogate that stands alone.
        auto back = nlohmann::json::parse(json_with_marked_bytes(json));
        EXPECT_EQ(name_of_text(back.get<std::string>()), c.name) << c.outside;
    }
    // A low half after a high one is a character of its own, and an escaped
    // backslash before "udc80" is text.
    EXPECT_EQ(json_with_marked_bytes(R"("\ud83d\udc80 \\udc80")"), R"("\ud83d\udc80 \\udc80")");
}

// A failure's kind survives every way a failure is passed up and reworded, so
// a cancelled step far down still ends its job as cancelled.
TEST(FailureKinds, ACancelledFailureStaysCancelledThroughEveryRewording) {
    const Status cancelled = fail_cancelled();
    const Status broken = fail("坏了", "tool said so");
    EXPECT_TRUE(cancelled.cancelled());
    EXPECT_EQ(cancelled.error(), "已取消");
    EXPECT_FALSE(broken.cancelled());
    EXPECT_FALSE(Status(done()).cancelled());

    struct Case {
        const char* how;
        // A plain function pointer, so the lambdas in the table can capture nothing and work only
        // from the Status given.
        Failure (*reword)(const Status&);
        std::string message;  // how the new message starts
        bool old_as_detail;
    };
    const Case cases[] = {
        {"passed up whole", [](const Status& s) { return s.failure(); }, "", false},
        {"a prefix", [](const Status& s) { return fail(s, "合并失败，" + s.error()); },
         "合并失败，", false},
        {"a new message, the old as detail",
         [](const Status& s) { return fail(s, "截取结果无法读取", s.error()); }, "截取结果无法读取",
         true},
        {"from a failure itself", [](const Status& s) { return fail(s.failure(), "第 1 段"); },
         "第 1 段", false},
    };
    for (const Case& c : cases) {
        // Through a result of another type and back, as the media functions pass them.
        Result<int> upper = c.reword(cancelled);
        Status top = upper.failure();
        EXPECT_TRUE(top.cancelled()) << c.how;
        EXPECT_TRUE(top.failed_as(FailureKind::cancelled)) << c.how;
        Status other = c.reword(broken);
        EXPECT_FALSE(other.cancelled()) << c.how;
        EXPECT_TRUE(other.failed_as(FailureKind::failed)) << c.how;
        // Tests for a prefix; the empty message of the first case matches anything, so that case
        // checks the kind alone.
        EXPECT_EQ(other.error().rfind(c.message, 0), 0u) << c.how << ": " << other.error();
        // The old message takes the detail's place, so "tool said so" is no longer what detail()
        // returns.
        if (c.old_as_detail) EXPECT_EQ(other.detail(), "坏了") << c.how;
    }
    // A plain failure that merely says the same words is no cancellation.
    EXPECT_FALSE(Status(fail("已取消")).cancelled());
}
