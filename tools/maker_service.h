// The maker's service as the program sees it, served under /live/ for
// development runs and tests: service keys, heartbeats, the donor record,
// price plans, payment orders with their payment-code pictures, payment status
// and the banner list, all in the program's wire format and cipher.
#pragma once

#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

struct MakerServiceOptions {
    int paid_after_polls = 3;  // an order reads as paid from this status poll on
    std::chrono::milliseconds heartbeat_delay{0};  // holds each heartbeat reply back
};

class MakerService {
  public:
    explicit MakerService(MakerServiceOptions options);
    void mount(httplib::Server& server);

  private:
    struct Order {
        std::string device;
        std::string card_id;
        int polls = 0;
        bool paid = false;
    };
    // What an encrypted request carried once deciphered.
    struct Opened {
        int status = 200;  // not 200: answered with this status and no data
        std::string key;   // the service key that deciphered it
        nlohmann::json payload;
    };

    Opened open_request(const httplib::Request& request, const std::string& path);
    void answer_encrypted(const httplib::Request& request, httplib::Response& response,
                          const std::string& path,
                          std::string (MakerService::*handler)(const Opened&,
                                                               const httplib::Request&));
    std::string trial(const Opened& opened, const httplib::Request& request);
    std::string prices(const Opened& opened, const httplib::Request& request);
    std::string pay_it(const Opened& opened, const httplib::Request& request);
    std::string pay_query(const Opened& opened, const httplib::Request& request);
    std::string heartbeat(const Opened& opened, const httplib::Request& request);
    void note(const httplib::Request& request, const std::string& path,
              const std::string& key_kind);

    MakerServiceOptions options_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::mutex mutex_;
    std::map<std::string, std::string> keys_;  // issued service key by device number
    std::map<std::string, Order> orders_;
    std::map<std::string, bool> donors_;  // devices with a paid order
    nlohmann::json journal_ = nlohmann::json::array();
    int next_order_ = 1;
};
