/*
 * Plays the service from memory, so its keys, orders and donors vanish with the object. mount()
 * registers the routes, and the encrypted ones pass through answer_encrypted: open_request finds
 * the key that deciphers the body, a handler turns the payload into text, and sealed_reply
 * enciphers that text with the same key. A device normally fetches its key from tokenKey first. An
 * order becomes paid by repeated polling or through the test route, and the poll that sees it paid
 * records the donor that trial later reports. Requests may run on several threads, so mutex_
 * guards the shared maps, the journal and the order counter.
 */
#include "maker_service.h"

#include <iostream>
#include <random>
#include <regex>
#include <thread>

#include "app/deployment.h"
#include "service/cipher.h"
#include "service/http_request.h"

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

std::string now_text() {
    return utc_time_text(std::chrono::system_clock::now());
}

// A reply envelope without data.
std::string bare_reply(int status, const std::string& message) {
    // The ordered type writes fields in the order they are assigned, where plain Json would sort
    // them by name.
    OrderedJson vo;
    vo["status"] = status;
    vo["message"] = message;
    vo["timestamp"] = now_text();
    vo["data"] = nullptr;
    return vo.dump();
}

// A reply envelope whose data is text enciphered with the key from prefix and a
// fresh time text.
std::string sealed_reply(const std::string& prefix, const std::string& text,
                         const std::string& expired) {
    // This one text both derives the key and travels in the reply as dt, so the receiver can
    // derive the same key. Reading the clock again for dt could give a text that no longer fits
    // the cipher; timestamp below is a separate reading and plays no part in the key.
    std::string dt = now_text();
    auto body = encrypt(text, derive_key(prefix, dt));
    // A cipher failure still yields a readable envelope, with status 500 and null data.
    if (!body) return bare_reply(500, body.error());
    OrderedJson vo;
    vo["status"] = 200;
    vo["message"] = "success";
    vo["timestamp"] = now_text();
    vo["data"] = {{"body", *body}, {"dt", dt}, {"expired", expired}};
    return vo.dump();
}

bool valid_device_number(const std::string& text) {
    // Two groups of 32 uppercase hex digits joined by a dash, 65 characters in all. regex_match
    // demands that the whole text fits, and the static pattern is compiled only once.
    static const std::regex pattern("[0-9A-F]{32}-[0-9A-F]{32}");
    return std::regex_match(text, pattern);
}

std::string random_key() {
    std::random_device random;
    std::uniform_int_distribution<int> digit(0, 15);
    std::string key;
    // Each draw adds one hex digit, giving a key text of 16 characters.
    for (int i = 0; i < 16; ++i) key += "0123456789abcdef"[digit(random)];
    return key;
}

// The address the program used to reach this service, for links back to it.
std::string own_base(const httplib::Request& request) {
    // The Host header carries the port as well, so links work on whichever port the server was
    // given.
    return "http://" + request.get_header_value("Host") + "/live/";
}

// A picture with a block pattern drawn from the text, like a payment code.
std::string pattern_svg(const std::string& text, const std::string& colour) {
    std::hash<std::string> hash;
    // std::hash gives equal results for equal texts within one run, so an order's picture looks
    // the same each time it is fetched.
    size_t bits = hash(text);
    std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="210" height="210" viewBox="0 0 21 21">)"
        R"(<rect width="21" height="21" fill="#fff"/>)";
    for (int y = 0; y < 21; ++y) {
        for (int x = 0; x < 21; ++x) {
            // The 7 by 7 squares in three corners: columns or rows 0 to 6 at the near side and 14
            // to 20 at the far side.
            bool finder = (x < 7 && y < 7) || (x > 13 && y < 7) || (x < 7 && y > 13);
            // Corner squares get a one-cell frame and a 3 by 3 core. In the right-hand one the
            // frame is at x = 14 and 20 and the core at x = 16 to 18, where x % 7 is 2 to 4;
            // (15,3) meets neither and stays white. Elsewhere a hash bit decides, flipped where x
            // * y is odd: (9,9) takes bit 180 % 61 = 58 and flips it, as 81 is odd. The modulus
            // keeps the shift within 0 to 60.
            bool on = finder
                          ? (x % 20 == 0 || x % 20 == 6 || x == 14 || y % 20 == 0 || y % 20 == 6 ||
                             y == 14 || ((x % 7 >= 2 && x % 7 <= 4) && (y % 7 >= 2 && y % 7 <= 4)))
                          : ((bits >> ((x * 7 + y * 13) % 61)) ^ (x * y)) & 1;
            if (on)
                svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
                       "\" width=\"1\" height=\"1\" fill=\"" + colour + "\"/>";
        }
    }
    return svg + "</svg>";
}

std::string banner_svg(const std::string& title, const std::string& colour) {
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="930" height="48">)"
           R"(<rect width="930" height="48" rx="6" fill=")" +
           colour +
           R"("/><text x="24" y="31" font-size="20" fill="#fff" font-family="sans-serif">)" +
           title + "</text></svg>";
}

struct Banner {
    int id;
    const char* name;
    const char* colour;
};
// The id links three places: the list entry, the picture route that looks it up and the about
// page, so ids must be unique. Names and colours are pasted into SVG unescaped and must hold no
// markup characters.
constexpr Banner kBanners[] = {
    {1, "澄影录屏大师", "#7a4579"},
    {2, "澄影图片压缩", "#3b6e8f"},
};

}  // namespace

MakerService::MakerService(MakerServiceOptions options) : options_(options) {}

// Adds one journal entry. It takes mutex_ itself, and that mutex is not recursive, so callers must
// not hold it.
void MakerService::note(const httplib::Request& request, const std::string& path,
                        const std::string& key_kind) {
    // The steady clock keeps the times from running backwards when the system time is changed.
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started_);
    Json entry = {{"path", path},
                  {"device", request.get_header_value("DeviceNo")},
                  {"key", key_kind},
                  {"ms", elapsed.count()}};
    std::lock_guard lock(mutex_);
    journal_.push_back(entry);
}

// Each way out writes exactly one journal entry. The status stays 200 only if a key opened the
// body and the result parsed as JSON; otherwise it is 401 for headers, 400 for the body's shape or
// 403 when neither key fits.
MakerService::Opened MakerService::open_request(const httplib::Request& request,
                                                const std::string& path) {
    Opened opened;
    std::string device = request.get_header_value("DeviceNo");
    if (request.get_header_value("TAMRIN") != "11" || request.get_header_value("OemId") != "0" ||
        !valid_device_number(device)) {
        note(request, path, "no headers");
        opened.status = 401;
        return opened;
    }
    // The false argument turns parse exceptions off. Malformed text gives a discarded value, which
    // is not an object and so ends in the 400 below.
    Json vi = Json::parse(request.body, nullptr, false);
    if (!vi.is_object() || !vi.contains("body") || !vi.contains("dt") || !vi["body"].is_string() ||
        !vi["dt"].is_string()) {
        note(request, path, "none");
        opened.status = 400;
        return opened;
    }
    // Copied out under the lock, which is released before the deciphering and before note() locks
    // again.
    std::string issued;
    {
        std::lock_guard lock(mutex_);
        auto found = keys_.find(device);
        if (found != keys_.end()) issued = found->second;
    }
    // A client that could not fetch a key speaks with the fallback key.
    for (auto [key, kind] : {std::pair{issued, "issued"}, std::pair{fallback_key(), "fallback"}}) {
        // The issued key is empty for a device that has not called tokenKey.
        if (key.empty()) continue;
        auto text =
            decrypt(vi["body"].get<std::string>(), derive_key(key, vi["dt"].get<std::string>()));
        if (!text) continue;
        Json payload = Json::parse(*text, nullptr, false);
        // Deciphered text that is not JSON counts as a wrong key, so the next candidate gets its
        // turn.
        if (payload.is_discarded()) continue;
        note(request, path, kind);
        // Kept for the reply, which must be sealed with the key the client actually used.
        opened.key = key;
        opened.payload = payload;
        return opened;
    }
    note(request, path, "none");
    opened.status = 403;
    return opened;
}

// Handlers return the plain reply text, or "status:" and a number to refuse. They are called
// without mutex_ held and lock it themselves where they touch shared state.
void MakerService::answer_encrypted(const httplib::Request& request, httplib::Response& response,
                                    const std::string& path,
                                    std::string (MakerService::*handler)(const Opened&,
                                                                         const httplib::Request&)) {
    Opened opened = open_request(request, path);
    if (opened.status != 200) {
        response.set_content(bare_reply(opened.status, "refused"), "application/json");
        return;
    }
    std::string text = (this->*handler)(opened, request);
    // "status:400" leaves "400" after its first 7 characters. The number goes into the envelope
    // only; the HTTP status is not changed here.
    if (text.rfind("status:", 0) == 0) {
        response.set_content(bare_reply(std::stoi(text.substr(7)), "refused"), "application/json");
        return;
    }
    // An empty text is sealed like any other, which is how pay_query says that an order is not
    // paid yet.
    response.set_content(sealed_reply(opened.key, text, ""), "application/json");
}

std::string MakerService::heartbeat(const Opened& opened, const httplib::Request& request) {
    std::cerr << "heartbeat from " << request.get_header_value("DeviceNo").substr(0, 8) << "… ver "
              << opened.payload.value("ver", "?") << std::endl;
    // Sleeps without holding mutex_, so a delayed heartbeat does not block requests that need the
    // shared state.
    if (options_.heartbeat_delay.count() > 0) std::this_thread::sleep_for(options_.heartbeat_delay);
    return R"({"received":true})";
}

std::string MakerService::trial(const Opened& opened, const httplib::Request& request) {
    bool donor = false;
    {
        std::lock_guard lock(mutex_);
        donor = donors_.count(request.get_header_value("DeviceNo")) > 0;
    }
    // A donor gets level 30 and an end date, another device level 0 and an empty date. The cpu_id
    // is echoed from the request, or empty if absent.
    OrderedJson record = {{"cpu_id", opened.payload.value("cpu_id", "")},
                          {"trialLevel", donor ? 30 : 0},
                          {"expired", donor ? "2099-12-31" : ""}};
    return record.dump();
}

std::string MakerService::prices(const Opened&, const httplib::Request&) {
    // pay_it accepts these same ids, as text, so a plan added here must be added there too.
    OrderedJson plans = OrderedJson::array();
    plans.push_back({{"id", 11}, {"name", "一杯咖啡"}, {"price", 6}});
    plans.push_back({{"id", 12}, {"name", "一份午餐"}, {"price", 18}});
    plans.push_back({{"id", 13}, {"name", "一次聚餐"}, {"price", 66}});
    return OrderedJson{{"plans", plans}}.dump();
}

std::string MakerService::pay_it(const Opened& opened, const httplib::Request& request) {
    std::string card = opened.payload.value("card_id", "");
    if (card != "11" && card != "12" && card != "13") return "status:400";
    std::string order_id;
    {
        std::lock_guard lock(mutex_);
        // The counter starts at 1, so the first order is VT100001. Capitals and digits are all
        // that the paycode and paid routes match in an id. Advancing the counter and storing the
        // order under one lock keeps ids unique.
        order_id = "VT" + std::to_string(100000 + next_order_++);
        orders_[order_id] = Order{request.get_header_value("DeviceNo"), card};
    }
    OrderedJson order = {{"errcode", 0},
                         {"urlQrcode", own_base(request) + "paycode/" + order_id + ".svg"},
                         {"orderid", order_id}};
    return order.dump();
}

std::string MakerService::pay_query(const Opened& opened, const httplib::Request&) {
    std::string order_id = opened.payload.value("order_no", "");
    std::lock_guard lock(mutex_);
    auto found = orders_.find(order_id);
    if (found == orders_.end()) return "";  // an unknown order is simply not paid
    Order& order = found->second;
    // With the default of 3, polls one and two return empty text and the third marks the order
    // paid. An order confirmed through the test route passes at its next poll, whatever the count.
    if (++order.polls >= options_.paid_after_polls) order.paid = true;
    if (!order.paid) return "";
    // Credits the device that placed the order, which need not be the one asking. Repeated polls
    // just set the same entry again.
    donors_[order.device] = true;
    return OrderedJson{{"order_no", order_id}, {"paid", true}}.dump();
}

// The routes keep this pointer, so the service must outlive the server's use of them.
void MakerService::mount(httplib::Server& server) {
    server.Post(
        "/live/tokenKey", [this](const httplib::Request& request, httplib::Response& response) {
            std::string device = request.get_header_value("DeviceNo");
            Json record = Json::parse(request.body, nullptr, false);
            bool valid = valid_device_number(device) && record.is_object() &&
                         record.contains("cpu_id") && record.contains("hd_id");
            note(request, "tokenKey", valid ? "seed" : "none");
            if (!valid) {
                response.set_content(bare_reply(400, "bad device record"), "application/json");
                return;
            }
            std::string key;
            {
                std::lock_guard lock(mutex_);
                // Indexing creates an empty slot for a new device. A later request finds the slot
                // filled and gets the same key, so asking twice does not invalidate the first
                // answer.
                auto& slot = keys_[device];
                if (slot.empty()) slot = random_key();
                key = slot;
            }
            // The device has no service key yet, so this reply is sealed with the seed key, and
            // its enciphered text is the new key itself.
            response.set_content(sealed_reply(key_seed(), key, "2099-12-31 23:59:59"),
                                 "application/json");
        });

    // Pairs the part of the address after /live/ with its handler; the same text names the call in
    // the journal.
    struct Route {
        const char* path;
        std::string (MakerService::*handler)(const Opened&, const httplib::Request&);
    };
    for (Route route :
         {Route{"heartbeat", &MakerService::heartbeat}, Route{"getTrial", &MakerService::trial},
          Route{"video/recharge/price", &MakerService::prices},
          Route{"video/recharge/payIt", &MakerService::pay_it},
          Route{"video/recharge/payIt/query", &MakerService::pay_query}}) {
        std::string path = route.path;
        // path and route are captured by value because both loop variables are gone by the time a
        // request arrives.
        server.Post("/live/" + path, [this, path, route](const httplib::Request& request,
                                                         httplib::Response& response) {
            answer_encrypted(request, response, path, route.handler);
        });
    }

    // The program asks for the banners with a double slash after /live.
    server.Get(R"(/live/+video/recharge/advs/(\d+))", [this](const httplib::Request& request,
                                                             httplib::Response& response) {
        // This call needs no headers and no key. The number in the address is not read, so each
        // one gets the same list.
        note(request, "advs", "plain");
        OrderedJson list = OrderedJson::array();
        for (const Banner& banner : kBanners) {
            std::string id = std::to_string(banner.id);
            list.push_back({{"id", banner.id},
                            {"icon", own_base(request) + "static/banner-" + id + ".svg"},
                            {"name", banner.name},
                            {"link", own_base(request) + "static/about-" + id + ".html"}});
        }
        OrderedJson reply = {{"status", 200}, {"data", list}};
        response.set_content(reply.dump(), "application/json");
    });

    server.Get(R"(/live/static/banner-(\d+)\.svg)", [](const httplib::Request& request,
                                                       httplib::Response& response) {
        int id = std::stoi(request.matches[1]);
        for (const Banner& banner : kBanners) {
            if (banner.id == id) {
                response.set_content(banner_svg(banner.name, banner.colour), "image/svg+xml");
                return;
            }
        }
        response.status = 404;
    });
    server.Get(R"(/live/static/about-(\d+)\.html)",
               [](const httplib::Request& request, httplib::Response& response) {
                   response.set_content("<!doctype html><meta charset=\"utf-8\"><h1>澄影软件 " +
                                            std::string(request.matches[1]) + "</h1>",
                                        "text/html; charset=utf-8");
               });
    server.Get(R"(/live/paycode/([A-Z0-9]+)\.svg)", [this](const httplib::Request& request,
                                                           httplib::Response& response) {
        std::lock_guard lock(mutex_);
        // Only ids that pay_it has handed out have a picture.
        if (orders_.count(request.matches[1]) == 0) {
            response.status = 404;
            return;
        }
        response.set_content(pattern_svg(request.matches[1], "#1aad19"), "image/svg+xml");
    });

    // For tests: what arrived so far, and a payment confirmed at once.
    server.Get("/_reference/journal", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        response.set_content(journal_.dump(), "application/json");
    });
    server.Post(R"(/_reference/paid/([A-Z0-9]+))",
                [this](const httplib::Request& request, httplib::Response& response) {
                    std::lock_guard lock(mutex_);
                    auto found = orders_.find(request.matches[1]);
                    if (found == orders_.end()) {
                        response.status = 404;
                        return;
                    }
                    // Marks only the order. The device becomes a donor when pay_query next sees
                    // it, so a test must poll once before trial reports the change.
                    found->second.paid = true;
                    response.set_content("paid", "text/plain");
                });
}
