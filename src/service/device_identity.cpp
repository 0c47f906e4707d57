/*
 * Hashes the serial and UUID lines of the hardware report with the device salt and hands them out
 * in several shapes. DEVICEINFO keeps its first result for the life of the process, and CPUID,
 * HDID, HEART and GetDeviceCode build on it, while DeviceNo::New computes the pair again.
 */
#include "service/device_identity.h"

#include "app/codec.h"
#include "app/deployment.h"
#include "platform/hardware_report.h"

namespace {

DeviceHashes read_device_hashes() {
    const HardwareReportLines& lines = hardware_report_lines();
    return DeviceHashes{to_md5(bash_no_mac(lines.serial, false), true),
                        to_md5(bash_no_mac(lines.uuid, false), true)};
}

}  // namespace

std::string to_md5(const std::string& text, bool salted) {
    return md5_upper_hex(salted ? device_salt() + text : text);
}

nlohmann::ordered_json Heartbeat::to_json() const {
    return {{"cpu_id", cpu_id}, {"hd_id", hd_id}, {"ver", ver}};
}

const DeviceHashes& DEVICEINFO() {
    static const DeviceHashes hashes = read_device_hashes();
    return hashes;
}

const std::string& CPUID() {
    return DEVICEINFO().serial_hash;
}

const std::string& HDID() {
    return DEVICEINFO().uuid_hash;
}

const Heartbeat& HEART() {
    // Only the two hashes are given; ver keeps its default from the struct.
    static const Heartbeat heart{CPUID(), HDID()};
    return heart;
}

DeviceNo DeviceNo::New() {
    DeviceHashes hashes = read_device_hashes();
    return DeviceNo{hashes.serial_hash, hashes.uuid_hash};
}

std::string DeviceNo::get() const {
    return cpu_id + "-" + hd_id;
}

std::string GetDeviceCode() {
    return CPUID() + "-" + HDID();
}
