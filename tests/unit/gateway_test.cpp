/*
 * Sends commands by name, with two text arguments, through api_gateway and compares the JSON
 * envelopes that come back, in which a result travels as a base64 record. Side effects are read
 * from the recording sink, the scripted dialogs and the settings file in a temporary config home,
 * so a set followed by a get passes through the disk. The later tests replace the handler lookup,
 * block the settings folder, and run commands through a CommandRouter on a TaskPool. There an
 * OrderedLane keeps setting changes in order, which the last test checks on the lane alone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "app/codec.h"
#include "app/ordered_lane.h"
#include "app/task_pool.h"
#include "gateway/api_gateway.h"
#include "gateway/command_router.h"
#include "test_support.h"

using ::testing::HasSubstr;

// Null data is written out, not left off. This same envelope answers a successful setting change
// and an unknown command below.
TEST(ApiBody, DefaultEnvelopeHasCodeZeroAndNullData) {
    EXPECT_EQ(ApiBody{}.to_json(), R"({"code":0,"message":"success","data":null})");
}

// The order matters because the record's text is what gets encoded, and some tests compare that
// byte for byte. Empty members stay in, and only the quote is escaped.
TEST(ApiBodyData, KeepsMemberOrderAndWritesChineseUnescaped) {
    ApiBodyData payload{"错误", "a\"b", ""};
    EXPECT_EQ(payload.to_json(), "{\"obj\":\"错误\",\"args\":\"a\\\"b\",\"data\":\"\"}");
}

// Setting a payload also moves the code from 0 to 200, which is how an answer with a result
// differs from a bare success.
TEST(ApiBody, PayloadTravelsAsBase64OfTheRecordText) {
    ApiBody body;
    body.set_payload(ApiBodyData{"合并成功", "x", "y"});
    EXPECT_EQ(body.code, 200);
    ASSERT_TRUE(body.data.has_value());
    auto decoded = base64_decode(*body.data);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, R"({"obj":"合并成功","args":"x","data":"y"})");
}

// Members are built from top to bottom and destroyed in reverse, so the config home is there
// before the others and outlives them.
class GatewayTest : public ::testing::Test {
  protected:
    TempConfigHome home;
    RecordingSink sink;
    ScriptedDialogs dialogs;
    // Built from sink and dialogs, so it must stay declared below them.
    GatewayEnv env{sink, dialogs};
};

TEST_F(GatewayTest, VersionAnswersTheExactEnvelope) {
    EXPECT_EQ(
        api_gateway(env, "version", "", ""),
        R"({"code":200,"message":"success","data":"eyJvYmoiOiJ2MS4wNiIsImFyZ3MiOiIiLCJkYXRhIjoiIn0="})");
}

// Names are neither trimmed nor matched without regard to case. A name that matches nothing gets
// the default envelope with code 0, not an error code, and sends no event.
TEST_F(GatewayTest, NamesMatchByteForByte) {
    const std::string empty = R"({"code":0,"message":"success","data":null})";
    for (const char* name :
         {"Version", "VERSION", "version ", " version", "getGpuStatus", "no-such-command", ""}) {
        EXPECT_EQ(api_gateway(env, name, "", ""), empty) << "name: [" << name << "]";
    }
    EXPECT_TRUE(sink.events().empty());
}

TEST_F(GatewayTest, SettingsRoundTripThroughTheFile) {
    EXPECT_EQ(decode_obj(api_gateway(env, "getdefaultsplitsec", "", "")), "3600");
    EXPECT_EQ(decode_obj(api_gateway(env, "getdefaultdirectory", "", "")), "./");
    EXPECT_EQ(decode_obj(api_gateway(env, "getgpustatus", "", "")), "0");
    // Must stay ahead of the first set, which creates the file.
    EXPECT_FALSE(std::filesystem::exists(home.config_file())) << "reads must not create the file";

    EXPECT_EQ(api_gateway(env, "setdefaultsplitsec", "600", ""),
              R"({"code":0,"message":"success","data":null})");
    EXPECT_EQ(decode_obj(api_gateway(env, "getdefaultsplitsec", "", "")), "600");
    // Changing one setting writes all three, the untouched ones with their defaults.
    EXPECT_EQ(read_text(home.config_file()),
              R"({"gpu":false,"current_path":"./","split_sec":600})");
}

TEST_F(GatewayTest, SplitSecondsAcceptOnlyPositiveUnsigned32BitDecimals) {
    // No expected value means that the text is refused. 4294967295 is the largest 32-bit value;
    // 4294967296 must be refused and not wrap round to 0, and the twenty nines would overflow 64
    // bits too.
    struct Case {
        const char* text;
        std::optional<uint32_t> expected;
    } cases[] = {{"600", 600},
                 {"+7", 7},
                 {"1", 1},
                 {"4294967295", 4294967295u},
                 {"0", {}},
                 {"+0", {}},
                 {"000", {}},
                 {"4294967296", {}},
                 {"-1", {}},
                 {"3.5", {}},
                 {"", {}},
                 {"+", {}},
                 {" 60", {}},
                 {"60s", {}},
                 {"99999999999999999999", {}}};
    const std::string stored = R"({"code":0,"message":"success","data":null})";
    const std::string refused =
        R"({"code":400,"message":"分割间隔须为大于 0 的整数秒","data":null})";
    for (const auto& c : cases) {
        // Each row starts from a known value, so that a refused text can be seen to leave 1234 in
        // place and not the value of the row before.
        api_gateway(env, "setdefaultsplitsec", "1234", "");
        EXPECT_EQ(api_gateway(env, "setdefaultsplitsec", c.text, ""), c.expected ? stored : refused)
            << "input: [" << c.text << "]";
        std::string expected = c.expected ? std::to_string(*c.expected) : "1234";
        EXPECT_EQ(decode_obj(api_gateway(env, "getdefaultsplitsec", "", "")), expected)
            << "input: [" << c.text << "]";
    }
    EXPECT_TRUE(sink.events().empty());
}

// A stand-in for the tool whose codec list names the NVIDIA encoder; its
// one-frame test encode ends with the given status.
std::string fake_nvenc_tool(const std::filesystem::path& folder, int encode_status) {
    std::filesystem::path program = folder / ("ffmpeg-" + std::to_string(encode_status));
    write_text(program,
               "#!/bin/sh\n"
               "if [ \"$2\" = -codecs ]; then echo ' V....D h264_nvenc  NVENC'; exit 0; fi\n"
               "exit " +
                   std::to_string(encode_status) + "\n");
    // Without the execute bits the system would not start the script.
    std::filesystem::permissions(program, std::filesystem::perms(0755));
    return program.string();
}

TEST_F(GatewayTest, GpuSwitchStaysOffWithoutAUsableEncoderAndSaysWhyWhenAskedOn) {
    // The encoder is listed but does not open: no device to run it on.
    env.tool = Tool{fake_nvenc_tool(home.path(), 1), home.path().string()};
    struct Case {
        const char* value;
        bool warned;  // only a request to switch on is answered with the reason
    } cases[] = {{"true", true}, {"TRUE", false}, {"True", false}, {"false", false}, {"1", false}};
    for (const auto& c : cases) {
        // Warnings pile up in the sink over the rows, so each row compares with the count before
        // its own call.
        size_t before = sink.message_args("warning").size();
        api_gateway(env, "setgpustatus", c.value, "");
        EXPECT_EQ(decode_obj(api_gateway(env, "getgpustatus", "", "")), "0") << c.value;
        auto warnings = sink.message_args("warning");
        if (c.warned) {
            // An ASSERT, because back() on an empty list is undefined.
            ASSERT_EQ(warnings.size(), before + 1) << c.value;
            EXPECT_EQ(warnings.back(), "未检测到可用的 NVIDIA 编码器");
        } else {
            EXPECT_EQ(warnings.size(), before) << c.value;
        }
    }
    EXPECT_THAT(read_text(home.config_file()), HasSubstr(R"("gpu":false)"));
}

TEST_F(GatewayTest, GpuSwitchGoesOnWhenTheGivenToolsEncoderOpens) {
    env.tool = Tool{fake_nvenc_tool(home.path(), 0), home.path().string()};
    api_gateway(env, "setgpustatus", "true", "");
    EXPECT_EQ(decode_obj(api_gateway(env, "getgpustatus", "", "")), "1");
    EXPECT_TRUE(sink.message_args("warning").empty());
    EXPECT_THAT(read_text(home.config_file()), HasSubstr(R"("gpu":true)"));
}

TEST_F(GatewayTest, HelpAddressIsTheDeployedOne) {
    for (const char* address : {"http://127.0.0.1:9/help-page", "https://example.org/帮助?a=1"}) {
        // The variable changes between two calls in one process, so an address remembered from the
        // first call would fail the second round.
        setenv("VIDEOTOOLS_HELP_URL", address, 1);
        EXPECT_EQ(decode_obj(api_gateway(env, "exec", "GetHelpUrl", "")), address);
    }
    unsetenv("VIDEOTOOLS_HELP_URL");
}

TEST(GatewayStandalone, AThrowingHandlerIsAnsweredWithTheInternalErrorEnvelope) {
    TempConfigHome home;
    RecordingSink sink;
    ScriptedDialogs dialogs;
    GatewayEnv env{sink, dialogs};
    // Knows one extra command and hands every other name to the real lookup.
    HandlerLookup with_broken = [](const std::string& apiname) -> Handler {
        if (apiname == "broken")
            return [](Request& request) {
                // Setting a result first shows that nothing of it is left over: the answer has
                // code 500 and null data.
                request.reply.set_result("half done");  // replaced by the failure
                throw std::runtime_error("stopped on purpose");
            };
        return find_handler(apiname);
    };
    EXPECT_EQ(api_gateway(env, "broken", "", "", with_broken),
              R"({"code":500,"message":"内部错误: stopped on purpose","data":null})");
    // The other commands answer as ever through the same lookup.
    EXPECT_EQ(decode_obj(api_gateway(env, "version", "", "", with_broken)), "v1.06");
}

TEST(GatewayStandalone, AnUnreadableSettingsFolderStillAnswers) {
    // An unreadable settings folder must not keep a read command from answering.
    TempConfigHome home;
    std::filesystem::create_directories(home.path() / "blocked");
    // The config home is a regular file, so no folder can be made beneath it. Unlike permission
    // bits, this also stops a root user.
    setenv("XDG_CONFIG_HOME", (home.path() / "blocked" / "file").c_str(), 1);
    write_text(home.path() / "blocked" / "file", "not a folder");
    RecordingSink sink;
    ScriptedDialogs dialogs;
    GatewayEnv env{sink, dialogs};
    EXPECT_EQ(decode_obj(api_gateway(env, "getdefaultsplitsec", "", "")), "3600");
    EXPECT_THAT(api_gateway(env, "setdefaultsplitsec", "5", ""), HasSubstr(R"("code":0)"));
}

TEST_F(GatewayTest, SettingChangesTakeEffectInTheOrderTheyArrived) {
    std::mutex mutex;
    std::condition_variable all_done;
    int answered = 0;
    // Replies may come from the pool's threads, so the counter changes only under the mutex that
    // the wait below uses.
    auto count = [&](const std::string&) {
        std::lock_guard lock(mutex);
        ++answered;
        all_done.notify_one();
    };
    // Made after what the replies touch, and the lane before the pool whose
    // tasks may use it: each one's end waits for its work first.
    OrderedLane lane;
    env.settings_lane = &lane;
    TaskPool pool;
    CommandRouter router(env, pool);
    dialogs.folder_answers.push_back("/chosen/folder");
    // Quick typing: every keystroke saves, with reads and other commands in between.
    constexpr int kWrites = 300;
    int started = 0;
    for (int value = 1; value <= kWrites; ++value) {
        router.start("setdefaultsplitsec", std::to_string(value), "", count);
        router.start(value % 2 ? "getdefaultsplitsec" : "version", "", "", count);
        started += 2;
        // Halfway through, another command changes a different field of the same settings. If its
        // read and write overlapped with a split time's, one of the two changes would be lost.
        if (value == kWrites / 2) {
            router.start("selectdirectory", "", "", count);
            ++started;
        }
    }
    std::unique_lock lock(mutex);
    // 300 writes, 300 other commands and one folder choice make 601 replies. If the wait times
    // out, the lock is released before the pool is destroyed, as it was declared later, so replies
    // still under way can finish.
    ASSERT_TRUE(
        all_done.wait_for(lock, std::chrono::seconds(60), [&] { return answered == started; }));
    lock.unlock();

    // The last value sent is the one stored, and the folder chosen meanwhile was not lost.
    EXPECT_EQ(AppCopnfigure::init(), (AppCopnfigure{false, "/chosen/folder", kWrites}));
    EXPECT_EQ(decode_obj(api_gateway(env, "getdefaultsplitsec", "", "")), std::to_string(kWrites));
}

TEST(OrderedLane, RunsTasksOneAtATimeInOrder) {
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    {
        // The inner block ends the lane before the results are read, so the plain vector and bool
        // are no longer in use by a task.
        OrderedLane lane;
        for (int i = 0; i < 200; ++i) {
            lane.submit([&, i] {
                // fetch_add returns the value before the addition, so anything but 0 means that
                // another task was still inside.
                if (running.fetch_add(1) != 0) overlapped = true;
                order.push_back(i);
                running.fetch_sub(1);
            });
        }
        lane.run_and_wait([&] { order.push_back(-1); });
        EXPECT_EQ(order.size(), 201u) << "run_and_wait returns after everything before it";
    }
    EXPECT_FALSE(overlapped);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(order.back(), -1);
}
