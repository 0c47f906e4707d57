// The installation's identity: two salted hashes of the hardware report, sent
// as the DeviceNo header, shown as the device code and reported by the
// heartbeat.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

// Upper-case MD5 hex of text, with the device salt in front when salted.
std::string to_md5(const std::string& text, bool salted);

// The device record reported to the service; members in this order.
struct Heartbeat {
    std::string cpu_id;
    std::string hd_id;
    std::string ver = "v1.03";  // the record's version, not the program's

    nlohmann::ordered_json to_json() const;
};

// The serial hash and the UUID hash.
struct DeviceHashes {
    std::string serial_hash;
    std::string uuid_hash;
};

// Computed once on first use, from any thread; later callers wait for it.
const DeviceHashes& DEVICEINFO();
const std::string& CPUID();  // the serial hash
const std::string& HDID();   // the UUID hash
const Heartbeat& HEART();

// The device number, read afresh from the hardware report on every New().
struct DeviceNo {
    std::string cpu_id;
    std::string hd_id;

    static DeviceNo New();
    // "<serial hash>-<UUID hash>", 65 characters.
    std::string get() const;
};

// CPUID "-" HDID: the same text as the device number, from the cached values.
std::string GetDeviceCode();
