// Downloads against loopback HTTP servers: statuses, lengths, redirects, stalls.
#include "provision/download.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "hostile_server.h"
#include "test_support.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// A cpp-httplib server on 127.0.0.1 with a free port, stopped at the end.
class LoopbackServer {
  public:
    // Open to the tests, which add their handlers before start(), while no other thread uses the
    // server.
    httplib::Server server;
    // The order matters: a handler still waiting in hold() is let go first, or the join could wait
    // for it up to its time limit. The joinable check covers a server that was never started.
    ~LoopbackServer() {
        release();
        server.stop();
        if (thread_.joinable()) thread_.join();
    }
    void start() {
        // Short waits for idle connections keep the server's shutdown quick.
        server.set_keep_alive_timeout(1);
        server.set_read_timeout(1);
        // Binding is done on the caller's thread, so the port is known when start() returns and
        // url() can be used at once.
        port_ = server.bind_to_any_port("127.0.0.1");
        // Bound sockets already listen: connections wait in the backlog until the loop runs.
        thread_ = std::thread([this] { server.listen_after_bind(); });
    }
    // Meaningful only after start(); until then the port is 0.
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Lets handlers that hold the connection open go on.
    void release() {
        // The flag is set under the mutex, so a waiter cannot check it, miss the notification and
        // then sleep on.
        std::lock_guard lock(mutex_);
        released_ = true;
        wake_.notify_all();
    }
    // Blocks the calling handler until release(), or for 30 seconds at most, so a handler ends
    // even if nobody releases it. The flag is not reset: after a release, later calls return at
    // once.
    void hold() {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
    }

  private:
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    // Guarded by mutex_.
    bool released_ = false;
};

// Answers one connection with bytes written as they stand, for replies that
// cpp-httplib would not send (a bad length, a length that disagrees with the body).
class RawServer {
  public:
    // Socket, port and backlog are ready before the thread starts, so a client may connect as soon
    // as the constructor returns.
    explicit RawServer(std::string reply) : reply_(std::move(reply)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and the system picks a free one; getsockname below reads back
        // which.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        socklen_t size = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        // Serves a single connection and ends. A test that needs several replies makes a new
        // object for each.
        thread_ = std::thread([this] {
            int client = ::accept(listener_, nullptr, nullptr);
            // Reached when the destructor shuts the listener down before a client came.
            if (client < 0) return;
            std::string request;
            char buffer[1024];
            // The end of the headers may be split over two reads, so the whole request so far is
            // searched. Reading it before answering also matters: closing a socket with unread
            // input can reset the connection and lose the reply.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            ::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            ::close(client);
        });
    }
    // On Linux the shutdown wakes a blocked accept, without which the join would hang if no client
    // ever connected. The descriptor is closed only after the join, when the thread can no longer
    // use it.
    ~RawServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/file"; }

  private:
    // Owned here because the thread sends from it until it is joined.
    std::string reply_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

using Seen = std::pair<uint64_t, uint64_t>;

// Records the progress calls of one download. The callback holds a pointer to this object, which
// must therefore stay in place and outlive the download.
struct Calls {
    std::vector<Seen> seen;
    DownloadProgress callback() {
        return [this](uint64_t received, uint64_t total) { seen.emplace_back(received, total); };
    }
};

// The pattern repeats every 251 bytes, a prime, so it does not line up with chunk sizes that are
// powers of two, and a lost, doubled or swapped chunk shows. It starts 0, 31, 62; byte 9 is 279 %
// 251 = 28.
std::string pattern_body(size_t size) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>(i * 31 % 251);
    return body;
}

}  // namespace

// Each test gets its own folder, so the target is absent at first. Inside a test the path stays
// the same, which is why loops that leave files behind remove it between cases.
class Download : public ::testing::Test {
  protected:
    TempDir dir;
    std::string target() const { return (dir.path() / "out.bin").string(); }
};

TEST_F(Download, AStatusOutside2xxIsErrorDownloadingAndCreatesNoFile) {
    LoopbackServer web;
    web.server.Get("/missing", [](const auto&, auto& res) {
        res.status = 404;
        res.set_content("not here", "text/plain");
    });
    web.server.Get("/broken", [](const auto&, auto& res) { res.status = 500; });
    // The status at the end of the redirect counts: this one leads to the 404 above.
    web.server.Get("/moved", [](const auto&, auto& res) { res.set_redirect("/missing"); });
    web.start();
    for (const char* path : {"/missing", "/broken", "/moved"}) {
        Calls calls;
        auto result = download_with_callbacks(web.url(path), target(), calls.callback());
        EXPECT_FALSE(result.ok()) << path;
        EXPECT_EQ(result.error(), "Error downloading") << path;
        EXPECT_FALSE(fs::exists(target())) << path;
        // The 404 has a body, "not here", which must not be reported as progress.
        EXPECT_TRUE(calls.seen.empty()) << path;
    }
}

TEST_F(Download, AnEmptyBodyGivesAnEmptyFileAndNoCallback) {
    LoopbackServer web;
    web.server.Get("/empty",
                   [](const auto&, auto& res) { res.set_content("", "application/zip"); });
    web.start();
    // With an empty body there is no data to trigger a write, so the old content goes only if the
    // download truncates the file anyway.
    write_text(target(), "old content that must go");
    Calls calls;
    ASSERT_TRUE(download_with_callbacks(web.url("/empty"), target(), calls.callback()).ok());
    EXPECT_TRUE(fs::exists(target()));
    EXPECT_EQ(fs::file_size(target()), 0u);
    EXPECT_TRUE(calls.seen.empty());
}

TEST_F(Download, StreamsInChunksWithTheAnnouncedTotalUpToTheWholeLength) {
    // 3 MiB and 17 bytes make twelve full pieces of 256 KiB and a last one of 17 bytes. The body
    // is declared before the server, whose handler refers to it, so it is destroyed after the
    // server has stopped.
    const std::string body = pattern_body(3 * 1024 * 1024 + 17);
    LoopbackServer web;
    web.server.Get("/archive.zip", [&](const auto&, auto& res) {
        // Sent in small pieces with pauses, as a real server over a network would.
        res.set_content_provider(body.size(), "application/zip",
                                 [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                     // The length passed in is what is still to be sent. The
                                     // library calls again with a higher offset until the whole
                                     // length has gone out.
                                     size_t piece = std::min<size_t>(length, 256 * 1024);
                                     std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                     return sink.write(body.data() + offset, piece);
                                 });
    });
    web.start();
    Calls calls;
    ASSERT_TRUE(download_with_callbacks(web.url("/archive.zip"), target(), calls.callback()).ok());
    EXPECT_EQ(read_text(target()), body);
    // Fatal, because back() below needs an element. Five is well under the thirteen pieces sent,
    // which leaves room for some of them arriving together.
    ASSERT_GT(calls.seen.size(), 5u) << "one callback per chunk";
    // The first number is the running sum of bytes, not the size of a chunk, so it must grow with
    // each call.
    for (size_t i = 1; i < calls.seen.size(); ++i)
        EXPECT_GT(calls.seen[i].first, calls.seen[i - 1].first);
    for (const auto& [received, total] : calls.seen) EXPECT_EQ(total, body.size());
    EXPECT_EQ(calls.seen.back().first, body.size());
}

TEST_F(Download, WithoutAnnouncedLengthTheTotalIsZeroAndTheFileWhole) {
    const std::string body = pattern_body(200000);
    LoopbackServer web;
    web.server.Get("/chunked", [&](const auto&, auto& res) {
        res.set_chunked_content_provider(
            "application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
                // 200000 bytes go out as six pieces of 30000 and one of 20000.
                size_t piece = std::min<size_t>(body.size() - offset, 30000);
                sink.write(body.data() + offset, piece);
                // Sends the closing chunk. The last piece starts at 180000, and 180000 + 20000
                // reaches the size; without done() the body would have no end.
                if (offset + piece == body.size()) sink.done();
                return true;
            });
    });
    web.start();
    Calls calls;
    // Counts the percentage steps that are announced; with a total of 0 there must be none.
    uint64_t steps = 0;
    PercentSteps percent([&](uint64_t) { ++steps; });
    // Feeds one download to both the recorder and the percentage counter, so that they see the
    // same calls.
    auto both = [&](uint64_t received, uint64_t total) {
        calls.seen.emplace_back(received, total);
        percent(received, total);
    };
    ASSERT_TRUE(download_with_callbacks(web.url("/chunked"), target(), both).ok());
    EXPECT_EQ(read_text(target()), body);
    ASSERT_FALSE(calls.seen.empty());
    for (const auto& [received, total] : calls.seen) EXPECT_EQ(total, 0u);
    EXPECT_EQ(steps, 0u) << "no percentage without a total";
}

TEST_F(Download, LengthHeaderRulesOnRawReplies) {
    struct Case {
        const char* name;
        std::string reply;
        std::string error;  // "" for success
        std::string file;   // content afterwards; "-" for no file
        // The total expected in the last progress call. It is not looked at where no byte reaches
        // the file.
        uint64_t last_total;
    };
    // The first reply announces 10 bytes and sends chunks of 6 and 4, which fits. The second
    // announces 8: the first 6 are written, the next 4 would make 10, so the file keeps "abcdef"
    // and the last call is (6, 8). The malformed length leaves an empty file, the error status
    // none.
    const Case cases[] = {
        {"body as long as announced",
         "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nTransfer-Encoding: chunked\r\nConnection: "
         "close\r\n\r\n"
         "6\r\nabcdef\r\n4\r\nghij\r\n0\r\n\r\n",
         "", "abcdefghij", 10},
        // The chunks decide where the body ends; the announced length still bounds it.
        {"body longer than announced",
         "HTTP/1.1 200 OK\r\nContent-Length: 8\r\nTransfer-Encoding: chunked\r\nConnection: "
         "close\r\n\r\n"
         "6\r\nabcdef\r\n4\r\nghij\r\n0\r\n\r\n",
         "收到的数据超过服务器声明的长度 8 字节", "abcdef", 8},
        {"length not a number",
         "HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\nConnection: close\r\n\r\nabc",
         "Content-Length 无效", "", 0},
        {"error status with a body",
         "HTTP/1.1 403 Forbidden\r\nContent-Length: 3\r\nConnection: close\r\n\r\nno!",
         "Error downloading", "-", 0},
    };
    for (const auto& c : cases) {
        fs::remove(target());
        // Made anew for each case, since it answers one connection.
        RawServer raw(c.reply);
        Calls calls;
        auto result = download_with_callbacks(raw.url(), target(), calls.callback());
        EXPECT_EQ(result.ok(), c.error.empty()) << c.name << ": " << result.error();
        if (!result.ok()) EXPECT_THAT(result.error(), HasSubstr(c.error)) << c.name;
        // "-" asks for no file at all, while an empty string asks for a file with no content.
        if (c.file == "-")
            EXPECT_FALSE(fs::exists(target())) << c.name;
        else
            EXPECT_EQ(read_text(target()), c.file) << c.name;
        // Only cases in which bytes were written have progress to compare; the received count must
        // equal the size of the file.
        if (!c.file.empty() && c.file != "-") {
            ASSERT_FALSE(calls.seen.empty()) << c.name;
            EXPECT_EQ(calls.seen.back(), (Seen{c.file.size(), c.last_total})) << c.name;
        }
    }
}

TEST_F(Download, RedirectsAreFollowedOnlyToHttp) {
    LoopbackServer web;
    web.server.Get("/file",
                   [](const auto&, auto& res) { res.set_content("payload", "text/plain"); });
    web.server.Get("/to-http", [](const auto&, auto& res) { res.set_redirect("/file"); });
    web.server.Get("/to-file",
                   [](const auto&, auto& res) { res.set_redirect("file:///etc/hostname"); });
    web.server.Get("/to-ftp",
                   [](const auto&, auto& res) { res.set_redirect("ftp://127.0.0.1/x"); });
    // Leads back to itself, so the download ends only if redirects are limited in number.
    web.server.Get("/loop", [](const auto&, auto& res) { res.set_redirect("/loop"); });
    web.start();
    // A null callback is allowed: the download then runs without progress calls.
    ASSERT_TRUE(download_with_callbacks(web.url("/to-http"), target(), nullptr).ok());
    EXPECT_EQ(read_text(target()), "payload");
    for (const char* path : {"/to-file", "/to-ftp", "/loop"}) {
        // Removes the payload of the successful download, or what an earlier path left, so that
        // the check for no file means this path.
        fs::remove(target());
        auto result = download_with_callbacks(web.url(path), target(), nullptr);
        EXPECT_FALSE(result.ok()) << path;
        EXPECT_FALSE(fs::exists(target())) << path;
    }
    // The same rule holds for the address given first, not only for one reached by a redirect.
    EXPECT_FALSE(download_with_callbacks("file:///etc/hostname", target(), nullptr).ok());
    EXPECT_FALSE(fs::exists(target()));
}

TEST_F(Download, AStalledServerIsCutOffByTheStallTimeout) {
    LoopbackServer web;
    web.server.Get("/stall", [&](const auto&, auto& res) {
        res.set_content_provider(1000, "application/zip", [&](size_t, size_t, httplib::DataSink&) {
            web.hold();  // headers only, then nothing until the test ends
            // Tells the library to give up the response. It is reached once the server's
            // destructor calls release().
            return false;
        });
    });
    web.start();
    DownloadLimits limits;
    // The one limit changed here; the message below must name this same number of seconds.
    limits.stall_timeout_seconds = 1;
    Calls calls;
    auto result = download_with_callbacks(web.url("/stall"), target(), calls.callback(), limits);
    EXPECT_FALSE(result.ok());
    EXPECT_THAT(result.error(), HasSubstr("下载停滞：服务器 1 秒没有发送数据"));
    // The announced 1000 bytes alone are no progress: without body data there is no call.
    EXPECT_TRUE(calls.seen.empty());
}

TEST_F(Download, HostileServersAreCutOffWithAClearError) {
    // 262144 bytes, the number that appears in the error texts below.
    constexpr uint64_t kLimit = 256 * 1024;
    // Small limits so that every case ends in a few seconds; the overall
    // time-out also keeps a case that is not cut off from hanging the test.
    auto small_limits = [] {
        // Stall and low speed are judged over 1 second and the whole download over 3, so a server
        // that is silent or slow gets its own message before the overall limit would end it.
        DownloadLimits limits;
        limits.max_bytes = kLimit;
        limits.stall_timeout_seconds = 1;
        limits.low_speed_bytes = 1024;
        limits.low_speed_seconds = 1;
        limits.overall_timeout_seconds = 3;
        return limits;
    };
    const std::string k16(16 * 1024, 'z');
    struct Case {
        const char* name;
        PlannedReply reply;
        std::string error;
        // Whether a file is left behind, also after a failure: a reply refused before its body
        // makes none, one cut off during its body leaves what was written.
        bool file_created;
    };
    // The numbers make each case meet its own limit. Ten bytes every 50 ms are 200 a second, below
    // 1024. 2048 bytes every 40 ms are about 51200 a second, fast enough, but 200000 bytes take 98
    // pieces or about 3.9 s, past the 3 s allowed, while staying under the size limit.
    const Case cases[] = {
        {"endless body without a length",
         {.piece = k16,
          .endless_after = UINT64_MAX,
          .piece_size = 4096,
          .pause = std::chrono::milliseconds(1)},
         "文件过大：超过上限 262144 字节",
         true},
        {"huge announced length",
         {.content_length = "10737418240", .piece = k16, .endless_after = UINT64_MAX},
         "文件过大：服务器声明 10737418240 字节，上限为 262144 字节",
         false},
        {"announced length within the limit, body endless",
         {.content_length = "1000", .piece = k16, .endless_after = UINT64_MAX},
         "",
         true},
        {"trickling below the low speed",
         {.piece = "0123456789",
          .endless_after = UINT64_MAX,
          .piece_size = 10,
          .pause = std::chrono::milliseconds(50)},
         "下载速度过慢：1 秒内平均每秒不足 1024 字节",
         true},
        {"fast enough but never done",
         {.content_length = "200000",
          .piece = std::string(2048, 'y'),
          .endless_after = 200000,
          .piece_size = 2048,
          .pause = std::chrono::milliseconds(40)},
         "下载超时：超过 3 秒",
         true},
        {"headers, then silence",
         {.content_length = "5000", .body = "", .hold_first = std::chrono::seconds(60)},
         "下载停滞：服务器 1 秒没有发送数据",
         false},
        {"error status with an endless body",
         {.status = 500, .piece = k16, .endless_after = UINT64_MAX},
         "Error downloading",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(target());
        // A new server for each case, so the count of bytes sent belongs to this case alone.
        HostileServer server;
        server.plan("/file", c.reply);
        auto result =
            download_with_callbacks(server.url("/file"), target(), nullptr, small_limits());
        if (c.error.empty()) {
            // Without chunks, the announced length ends the body: the rest is never read.
            ASSERT_TRUE(result.ok()) << result.error();
            EXPECT_EQ(fs::file_size(target()), 1000u);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_THAT(result.error(), HasSubstr(c.error));
        }
        EXPECT_EQ(fs::exists(target()), c.file_created);
        // A partial file must keep to the limit as well: the data that would pass it is not
        // written.
        if (fs::exists(target())) EXPECT_LE(fs::file_size(target()), kLimit);
        // The client hung up: the server could not go on writing.
        ASSERT_TRUE(server.quiet_by(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
        // Read only after the wait above. The bound is far over the size limit because bytes
        // already handed to socket buffers can count as sent although the client never took them.
        EXPECT_LT(server.sent("/file"), 64u * 1024 * 1024);
    }
}

TEST_F(Download, NoServerIsAnErrorWithoutFile) {
    // A port that was just free: nothing listens there.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // With port 0 the system picks a free port. It is read back before the probe is closed and
    // stays in the address for the URL.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(probe);
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";
    auto result = download_with_callbacks(url, target(), nullptr);
    EXPECT_FALSE(result.ok());
    // Only that there is a message is checked, not its words.
    EXPECT_FALSE(result.error().empty());
    EXPECT_FALSE(fs::exists(target()));
}
