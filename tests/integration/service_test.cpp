// The service client against the reference service on 127.0.0.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "app/deployment.h"
#include "fake_programs.h"
#include "gateway/api_gateway.h"
#include "hostile_server.h"
#include "log_capture.h"
#include "reference_service.h"
#include "service/device_identity.h"
#include "service/heartbeat.h"
#include "service/http_request.h"
#include "test_support.h"

using ::testing::HasSubstr;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Replies are compared with this as whole text, so field order and spacing count. Its code is 0,
// where replies that carry an obj have 200.
const std::string kDefaultReply = R"({"code":0,"message":"success","data":null})";

// Members are built in the order they are declared: base needs the address of a running service,
// and env needs sink and dialogs. Keep each one below what it uses.
class ServiceClient : public ::testing::Test {
  protected:
    // The cache is shared by the whole process. A key left by another test would let a call skip
    // the tokenKey exchange and upset the request counts.
    void SetUp() override { DATA_CACHE().clear(); }
    void TearDown() override { DATA_CACHE().clear(); }

    // Every call goes through the one env, so limits a test changes in env.service_calls hold for
    // all its later calls.
    std::string call(const std::string& apiname, const std::string& args = "",
                     const std::string& extadata = "") {
        return api_gateway(env, apiname, args, extadata);
    }
    // The service's JSON text carried in a reply's obj.
    nlohmann::json obj_json(const std::string& reply) {
        // Parsing throws on an empty text, so tests that expect an empty obj compare decode_obj
        // directly instead.
        return nlohmann::json::parse(decode_obj(reply));
    }

    ReferenceService service;
    // Sets the address the client talks to for as long as it lives. A test can nest another one in
    // a block; when the block ends, calls reach this service again.
    ServiceBase base{service.base()};
    TempConfigHome home;
    RecordingSink sink;
    ScriptedDialogs dialogs;
    GatewayEnv env{sink, dialogs};
};

}  // namespace

TEST_F(ServiceClient, FetchesTheServiceKeyOnceAndReusesIt) {
    DataInfo first = DataInfo::New();
    // A failed exchange yields a key too, the fallback one, so a key that is merely not empty
    // would prove nothing.
    EXPECT_NE(first.key, fallback_key());
    EXPECT_FALSE(first.key.empty());
    EXPECT_EQ(first.expired, "2099-12-31 23:59:59");
    DataInfo second = DataInfo::New();
    EXPECT_EQ(second.key, first.key);
    // Two equal keys could also come from two exchanges; the service's own record shows that the
    // second New sent no request.
    auto exchanges = service.entries("tokenKey");
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0]["device"], GetDeviceCode());
}

TEST_F(ServiceClient, UrlRequestReturnsTheDecryptedReply) {
    auto body = getPackageString(HEART().to_json(), DataInfo::New().key);
    ASSERT_TRUE(body.ok());
    auto result = url_request("video/recharge/price", *body);
    ASSERT_TRUE(result.ok()) << result.error();
    auto plans = nlohmann::json::parse(*result)["plans"];
    ASSERT_EQ(plans.size(), 3u);
    EXPECT_EQ(plans[0]["id"], 11);
    // The service notes which key a request was sealed with: "issued" here, "fallback" when the
    // exchange had failed.
    EXPECT_EQ(service.entries("video/recharge/price").at(0)["key"], "issued");
}

TEST_F(ServiceClient, StatusWithoutDataBecomesTheStatusText) {
    DataInfo::New();
    // Sealed with a key other than the issued one cached just above, so the service answers with a
    // bare status and no data.
    auto body = getPackageString(HEART().to_json(), "a key the service never gave");
    ASSERT_TRUE(body.ok());
    auto result = url_request("getTrial", *body);
    ASSERT_TRUE(result.ok()) << result.error();
    // The result still counts as ok. A caller has to look at the text to tell a status such as 403
    // from real data.
    EXPECT_EQ(*result, "403");
}

TEST_F(ServiceClient, ReplyThatIsNotAnEnvelopeIsAnError) {
    auto body = getPackageString(HEART().to_json(), DataInfo::New().key);
    auto result = url_request("no/such/endpoint", *body);
    EXPECT_FALSE(result.ok());
}

TEST_F(ServiceClient, FallbackKeyServesTheWholeRunWhenTheFirstExchangeFails) {
    {
        // Only the exchange runs against the dead address. After the block the service is
        // reachable again, yet the cached fallback key stays in use.
        ServiceBase down(unreachable_base());
        DataInfo info = DataInfo::New();
        EXPECT_EQ(info.key, fallback_key());
        // This date is long past and the key is still used for the next call, so expired does not
        // trigger a new fetch.
        EXPECT_EQ(info.expired, "2021-01-01");
    }
    auto reply = call("exec", "GetRechargePrices");
    EXPECT_EQ(obj_json(reply)["plans"].size(), 3u);
    EXPECT_TRUE(service.entries("tokenKey").empty()) << "the key is never fetched again";
    EXPECT_EQ(service.entries("video/recharge/price").at(0)["key"], "fallback");
}

TEST_F(ServiceClient, DeviceCodeIsTheDeviceNumberHeader) {
    std::string code = decode_obj(call("exec", "GetDeviceCode"));
    EXPECT_EQ(code.size(), 65u);
    // Sent only for its header: the service records the device number of each request, which must
    // equal the code the gateway reports.
    call("exec", "GetTrialData");
    auto trial = service.entries("getTrial");
    ASSERT_EQ(trial.size(), 1u);
    EXPECT_EQ(trial[0]["device"], code);
}

// The service keeps the order's state between calls, so the steps depend on their order: level 0,
// an order, two unpaid polls, a paid one, then level 30.
TEST_F(ServiceClient, DonationRoundTrip) {
    auto trial = obj_json(call("exec", "GetTrialData"));
    EXPECT_EQ(trial["trialLevel"], 0);
    EXPECT_EQ(trial["cpu_id"], CPUID());

    auto order = obj_json(call("exec", "GetPayInfo", "12"));
    EXPECT_EQ(order["errcode"], 0);
    std::string order_id = order["orderid"];
    // The payment-code picture is served by the same service.
    auto picture = http_exchange({order["urlQrcode"].get<std::string>()});
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(picture->status, 200);
    EXPECT_THAT(picture->body, HasSubstr("<svg"));

    // Unpaid polls answer an empty text; the third poll finds it paid.
    for (int poll = 1; poll <= 2; ++poll) {
        std::string reply = call("exec", "GetPayStatus", order_id);
        // The outer code is 200 for an unpaid order as well; only the obj tells unpaid from paid.
        EXPECT_EQ(nlohmann::json::parse(reply)["code"], 200);
        EXPECT_EQ(decode_obj(reply), "") << "poll " << poll;
    }
    auto paid = obj_json(call("exec", "GetPayStatus", order_id));
    EXPECT_EQ(paid["paid"], true);
    EXPECT_EQ(obj_json(call("exec", "GetTrialData"))["trialLevel"], 30);
}

// The service is up and says no, which gives code 200 with an empty obj. An unreachable service
// gives the default reply instead.
TEST_F(ServiceClient, RefusedOrderGivesAnEmptyObj) {
    std::string reply = call("exec", "GetPayInfo", "99");
    EXPECT_EQ(nlohmann::json::parse(reply)["code"], 200);
    EXPECT_EQ(decode_obj(reply), "");
}

TEST_F(ServiceClient, UnknownSubCommandsGetTheDefaultReply) {
    // Names must match exactly: wrong case, a trailing blank and an empty name all count as
    // unknown.
    for (const char* name : {"getdevicecode", "OpenWebSourceFinder", "GetDeviceCode ", ""}) {
        EXPECT_EQ(call("exec", name), kDefaultReply) << name;
    }
}

TEST_F(ServiceClient, HttpGetPassesTheBodyThrough) {
    auto banners = obj_json(call("http_get", "/video/recharge/advs/0"));
    // This status is part of the service's own JSON, which travels whole inside the obj; it is not
    // the gateway's code.
    EXPECT_EQ(banners["status"], 200);
    ASSERT_EQ(banners["data"].size(), 2u);
    for (const auto& banner : banners["data"]) {
        EXPECT_THAT(banner["link"].get<std::string>(), ::testing::StartsWith("http://127.0.0.1:"));
        auto icon = http_exchange({banner["icon"].get<std::string>()});
        ASSERT_TRUE(icon.ok());
        EXPECT_EQ(icon->status, 200);
    }

    // A full address is fetched as it is, whatever the base address.
    ServiceBase down(unreachable_base());
    auto direct = obj_json(call("http_get", service.origin() + "/live/video/recharge/advs/0"));
    EXPECT_EQ(direct["data"].size(), 2u);
}

// Failure has two shapes. http_get still answers code 200 and puts the error JSON in the obj,
// while the exec commands fall back to the default reply. GetDeviceCode needs no service and works
// as usual.
TEST_F(ServiceClient, WithTheServiceDownEveryCommandStillAnswers) {
    ServiceBase down(unreachable_base());
    std::string reply = call("http_get", "/video/recharge/advs/0");
    EXPECT_EQ(nlohmann::json::parse(reply)["code"], 200);
    EXPECT_EQ(decode_obj(reply), R"({"message":"error","code":400})");
    for (const char* name : {"GetTrialData", "GetRechargePrices", "GetPayInfo", "GetPayStatus"}) {
        EXPECT_EQ(call("exec", name, "11"), kDefaultReply) << name;
    }
    EXPECT_EQ(decode_obj(call("exec", "GetDeviceCode")).size(), 65u);
}

TEST_F(ServiceClient, OpenUrlHandsOnlyWebAddressesToTheBrowser) {
    TempDir records;
    auto record = records.path() / "opened.txt";
    auto fakes = std::make_unique<FakePrograms>();
    fakes->add("xdg-open", "printf '%s\\n' \"$1\" >> '" + record.string() + "'\n");

    // Refused with the reason, as a file that cannot be opened is.
    for (const std::string refused :
         {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "ftp://example.com/",
          "smb://host/share", "https://a b", "--help"}) {
        auto reply = nlohmann::json::parse(call("exec", "OpenUrl", refused));
        EXPECT_EQ(reply["code"], 400) << refused;
        EXPECT_EQ(reply["message"], "无法打开网页：" + refused + "（只能打开 http 或 https 网址）");
    }
    auto empty = nlohmann::json::parse(call("exec", "OpenUrl", ""));
    EXPECT_EQ(empty["code"], 400);
    EXPECT_EQ(empty["message"], "无法打开网页：没有网址");
    EXPECT_FALSE(std::filesystem::exists(record)) << read_text(record);
    EXPECT_EQ(call("exec", "OpenUrl", "https://example.com/a?b=1"), kDefaultReply);
    EXPECT_EQ(call("exec", "OpenUrl", "HTTP://example.com/"), kDefaultReply);
    fakes.reset();
    EXPECT_EQ(read_text(record), "https://example.com/a?b=1\nHTTP://example.com/\n");
}

TEST_F(ServiceClient, OpenUrlSaysWhyWhenNoBrowserTakesTheAddress) {
    FakePrograms fakes;
    // xdg-open's answer when the desktop has no program for the address.
    fakes.add("xdg-open", "exit 3\n");
    auto reply = nlohmann::json::parse(call("exec", "OpenUrl", "https://example.com/help"));
    EXPECT_EQ(reply["code"], 400);
    EXPECT_EQ(reply["message"],
              "无法打开网页：https://example.com/help（系统中没有能打开它的浏览器）");
}

TEST_F(ServiceClient, HeartbeatReportsAtOnceThenEveryInterval) {
    const auto interval = 3000ms;
    // Taken before the task exists, so it is no later than the first tick. The second tick, 3000
    // ms after the first, therefore cannot come before started + 3000 ms.
    auto started = std::chrono::steady_clock::now();
    {
        HeartbeatTask task({interval, 0ms});
        auto beats = service.wait_for("heartbeat", 1);
        ASSERT_EQ(beats.size(), 1u);
        EXPECT_LT(std::chrono::steady_clock::now() - started, interval)
            << "the first tick is immediate";
        beats = service.wait_for("heartbeat", 2);
        ASSERT_EQ(beats.size(), 2u);
        // The second tick comes one interval after the first, which came after
        // started (the first report also fetched the key, so arrivals are not
        // an interval apart).
        EXPECT_GE(std::chrono::steady_clock::now() - started, interval);
        EXPECT_EQ(beats[0]["key"], "issued");
        // The key exchange went first, with the device record.
        auto journal = service.journal();
        EXPECT_EQ(journal[0]["path"], "tokenKey");
    }
    // Stopped: nothing more arrives. A second task beating twice takes an
    // interval, in which the first would have beaten again had it gone on.
    size_t reported = service.entries("heartbeat").size();
    {
        HeartbeatTask second({interval, 0ms});
        ASSERT_EQ(service.wait_for("heartbeat", reported + 2).size(), reported + 2);
    }
    EXPECT_EQ(service.entries("heartbeat").size(), reported + 2);
}

TEST_F(ServiceClient, HeartbeatStopsWhileAReplyIsOutstanding) {
    // Holds each heartbeat reply for 30 s. Stopping within the 10 s allowed below is then possible
    // only if the open request is cut off.
    ReferenceService slow({"--heartbeat-delay", "30000"});
    ServiceBase slow_base(slow.base());
    LogCapture log;
    auto task = std::make_unique<HeartbeatTask>(HeartbeatTiming{60s, 1s});
    // Waits until the request has reached the service, so that the stop falls while its reply is
    // outstanding.
    ASSERT_EQ(slow.wait_for("heartbeat", 1).size(), 1u);
    auto stopping = std::chrono::steady_clock::now();
    task.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 10s) << "the request was not cut off";
    EXPECT_EQ(log.count("Heartbeat reported at interval!"), 1u);
    EXPECT_EQ(log.count("postdata: "), 0u);
    EXPECT_EQ(log.count("heartbeat not sent"), 0u) << "a stop is not a failure";
}

TEST_F(ServiceClient, HeartbeatKeepsItsRhythmWithTheServiceDown) {
    ServiceBase down(unreachable_base());
    LogCapture log;
    {
        HeartbeatTask task({200ms, 0ms});
        auto until = std::chrono::steady_clock::now() + 20s;
        // The beats fail on the task's own thread, so the log is polled. The 20 s end turns
        // missing beats into failed checks below instead of a hang.
        while (log.count("heartbeat not sent") < 3 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(50ms);
    }
    // At least, not exactly, three: another tick can come between the last look at the log and the
    // task's end.
    EXPECT_GE(log.count("Heartbeat reported at interval!"), 3u);
    EXPECT_GE(log.count("heartbeat not sent"), 3u);
}

namespace {

// Replies of the same plan on every path the pages' service commands use.
void plan_everywhere(HostileServer& server, const PlannedReply& reply) {
    for (const char* path :
         {"/live/tokenKey", "/live/video/recharge/price", "/live//video/recharge/advs/0"})
        server.plan(path, reply);
}

}  // namespace

TEST_F(ServiceClient, HostileRepliesEndInTheUnreachableAnswerWithinTheCallsLimits) {
    const std::string k64(64 * 1024, ' ');
    // 5,242,880 bytes, one MiB more than the largest reply AReplyOfUpToFourMiBIsTaken shows to be
    // accepted.
    const uint64_t five_mib = 5 * 1024 * 1024;
    struct Case {
        const char* name;
        PlannedReply reply;
    };
    // The cases differ in the limit that ends them. One byte every 20 ms is about 50 bytes a
    // second, too slow. 4096 bytes every 100 ms is about 40 KB a second, some 120 KB in 3 s, so
    // neither speed nor size stops it, only the timeout.
    const Case cases[] = {
        {"5 MiB announced",
         {.content_length = std::to_string(five_mib), .piece = k64, .endless_after = five_mib}},
        {"5 MiB without a length", {.piece = k64, .endless_after = five_mib, .piece_size = 16384}},
        {"endless", {.piece = k64, .endless_after = UINT64_MAX, .piece_size = 16384, .pause = 1ms}},
        {"trickling below the low speed",
         {.piece = "{", .endless_after = UINT64_MAX, .piece_size = 1, .pause = 20ms}},
        {"fast enough but never done",
         {.piece = std::string(4096, ' '),
          .endless_after = UINT64_MAX,
          .piece_size = 4096,
          .pause = 100ms}},
        {"headers, then silence", {.content_length = "100", .hold_first = 60s}},
    };
    env.service_calls.limits.timeout = 3s;
    env.service_calls.limits.low_speed_seconds = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must ask for the key anew. The fallback cached by the case before would
        // otherwise leave the tokenKey count at 0 instead of 1.
        DATA_CACHE().clear();
        HostileServer hostile;
        plan_everywhere(hostile, c.reply);
        ServiceBase hostile_base(hostile.origin() + "/live/");
        EXPECT_EQ(decode_obj(call("http_get", "/video/recharge/advs/0")), kMyResponse);
        EXPECT_EQ(call("exec", "GetRechargePrices"), kDefaultReply);
        // A failed exchange is remembered: the fallback key goes into the cache like an issued
        // one.
        EXPECT_EQ(DATA_CACHE().find("data_info")->key, fallback_key());
        // The client hung up rather than taking it all in.
        ASSERT_TRUE(hostile.quiet_by(std::chrono::steady_clock::now() + 30s));
        EXPECT_EQ(hostile.requests("/live/tokenKey"), 1u);
        EXPECT_EQ(hostile.requests("/live//video/recharge/advs/0"), 1u);
        // A key that took the whole call's time leaves none for the request itself.
        EXPECT_LE(hostile.requests("/live/video/recharge/price"), 1u);
        // The bound is loose because bytes still in socket buffers may count as sent, yet an
        // endless reply read to the end would pass it.
        for (const char* path :
             {"/live/tokenKey", "/live/video/recharge/price", "/live//video/recharge/advs/0"})
            EXPECT_LT(hostile.sent(path), 64u * 1024 * 1024) << path;
    }
}

TEST_F(ServiceClient, AReplyOfUpToFourMiBIsTaken) {
    HostileServer hostile;
    std::string body = R"({"status":200,"data":[]})";
    // Pads the 24 bytes of JSON with blanks to exactly 4,194,304, the largest size taken. The
    // blanks must come back too, since the whole text is compared.
    body += std::string(4 * 1024 * 1024 - body.size(), ' ');
    hostile.plan(
        "/live//video/recharge/advs/0",
        {.content_length = std::to_string(body.size()), .body = body, .piece_size = 65536});
    ServiceBase hostile_base(hostile.origin() + "/live/");
    EXPECT_EQ(decode_obj(call("http_get", "/video/recharge/advs/0")), body);
}

TEST_F(ServiceClient, AtMostFourCallsReachTheServiceAtOnce) {
    // Each request is held until four are there at once (or a long while has
    // passed, so that a client with fewer turns cannot hang the test).
    std::mutex mutex;
    std::condition_variable arrived;
    size_t in_flight = 0;
    size_t most = 0;
    // Runs in the server before each reply. most never falls, so once four requests have met, the
    // remaining eight of the twelve pass without waiting.
    auto hold = [&] {
        std::unique_lock lock(mutex);
        most = std::max(most, ++in_flight);
        arrived.notify_all();
        arrived.wait_for(lock, 20s, [&] { return most >= 4; });
        --in_flight;  // before the reply goes out, so the client's turn ends after this
    };
    const std::string banners = R"({"status":200,"data":[]})";
    HostileServer hostile;
    hostile.plan(
        "/live//video/recharge/advs/0",
        {.content_length = std::to_string(banners.size()), .body = banners, .before_reply = hold});
    ServiceBase hostile_base(hostile.origin() + "/live/");
    env.service_calls.limits.timeout = 60s;  // only a guard against hanging here
    // Sized before the threads start and never resized: each thread writes to its own element
    // through a reference, so no lock is needed.
    std::vector<std::string> replies(12);
    std::vector<std::thread> calls;
    for (auto& reply : replies)
        calls.emplace_back([&] { reply = call("http_get", "/video/recharge/advs/0"); });
    // After the joins no call is running, so replies and most can be read without the mutex.
    for (auto& thread : calls) thread.join();
    for (const auto& reply : replies) EXPECT_EQ(decode_obj(reply), banners);
    EXPECT_EQ(hostile.requests("/live//video/recharge/advs/0"), replies.size());
    EXPECT_EQ(most, 4u);
}

TEST_F(ServiceClient, OneKeyRequestServesEveryCallWaitingForIt) {
    HostileServer hostile;
    // The key comes late, and unreadable: every call then uses the fallback.
    hostile.plan("/live/tokenKey", {.content_length = "8", .body = "not json", .before_reply = [] {
                                        std::this_thread::sleep_for(1s);
                                    }});
    hostile.plan("/live/video/recharge/price", {.content_length = "8", .body = "not json"});
    ServiceBase hostile_base(hostile.origin() + "/live/");
    // The program sets its logger up before any thread starts; here the calls'
    // first log lines would otherwise make the default logger in six threads
    // at once, inside the logging library.
    spdlog::default_logger();
    std::vector<std::thread> calls;
    for (int i = 0; i < 6; ++i)
        calls.emplace_back([&] { EXPECT_EQ(call("exec", "GetRechargePrices"), kDefaultReply); });
    for (auto& thread : calls) thread.join();
    EXPECT_EQ(hostile.requests("/live/tokenKey"), 1u);
    // Only the key is shared; each of the six calls still sends its own price request.
    EXPECT_EQ(hostile.requests("/live/video/recharge/price"), 6u);
    EXPECT_EQ(DATA_CACHE().find("data_info")->key, fallback_key());
}

TEST_F(ServiceClient, ACallWaitingForTheKeyGivesUpAtItsOwnDeadline) {
    HostileServer hostile;
    hostile.plan("/live/tokenKey", {.content_length = "100", .hold_first = 60s});
    ServiceBase hostile_base(hostile.origin() + "/live/");
    // The fetching thread holds the address of this flag, so it must be joined before the flag
    // goes out of scope.
    std::atomic<bool> stop{false};
    std::atomic<bool> fetch_over{false};
    HttpLimits long_limits;
    long_limits.timeout = 30s;  // a guard: the test stops this call itself
    // The server stays silent, so a short low speed limit would end the fetch before the other
    // call has waited out its 1 s.
    long_limits.low_speed_seconds = 30;
    std::thread fetcher([&] {
        DataInfo::New(ServiceCall(long_limits, nullptr, &stop));
        fetch_over = true;
    });
    auto until = std::chrono::steady_clock::now() + 20s;
    // Once the server has seen the request, the fetch is surely under way and the next call has to
    // wait for it rather than start one.
    while (hostile.requests("/live/tokenKey") == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    HttpLimits short_limits;
    short_limits.timeout = 1s;
    DataInfo waited = DataInfo::New(ServiceCall(short_limits));
    EXPECT_FALSE(fetch_over) << "the waiting call returned only when the fetch was over";
    EXPECT_EQ(waited.key, fallback_key());
    EXPECT_EQ(hostile.requests("/live/tokenKey"), 1u) << "the waiting call asked no key of its own";
    stop = true;
    fetcher.join();
    // Neither the stopped fetch nor the call that gave up stores the fallback key, unlike an
    // exchange that fails, so a later call can still ask for a key.
    EXPECT_FALSE(DATA_CACHE().find("data_info")) << "a fetch stopped midway caches nothing";
}
