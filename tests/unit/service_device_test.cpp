// Device identity and system information from the hardware report, with fake
// report programs put first on PATH.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "commands/softinfo.h"
#include "fake_programs.h"
#include "gateway/api_gateway.h"
#include "platform/hardware_report.h"
#include "platform/linux/drm_graphics.h"
#include "platform/macos/hardware_report_lines.h"
#include "service/device_identity.h"
#include "service/system_info.h"
#include "test_support.h"

namespace {

// The hardware report of a Mac with two graphics processors.
constexpr const char* kFakeSystemProfiler = R"(case "$1" in
SPHardwareDataType) cat <<'END'
Hardware:

    Hardware Overview:

      Model Name: MacBook Pro
      Processor Name: 8-Core Intel Core i9
      Processor Speed: 2,3 GHz
      Memory: 8 GB
      Serial Number (system): C02XYZ123ABC
      Hardware UUID: 12345678-ABCD-EF01-2345-6789ABCDEF01
END
;;
SPDisplaysDataType) cat <<'END'
Graphics/Displays:

    Intel UHD Graphics 630:

      Chipset Model: Intel UHD Graphics 630
      Type: GPU

    AMD Radeon Pro 5500M:

      Chipset Model: AMD Radeon Pro 5500M
      Type: GPU
END
;;
esac
)";

}  // namespace

// With last_line set, the last line that is not blank is used and trimmed, after cutting at its
// first colon. Without it the lines are run together, so "a" and "b" become "ab", and blanks
// around a value without a colon are kept.
TEST(HardwareReport, TextRules) {
    struct Case {
        std::string output;
        bool last_line;
        std::string expected;
    };
    const Case cases[] = {
        {"      Serial Number (system): C02XYZ\n", false, "C02XYZ"},
        {"a\nb\n", false, "ab"},
        {"  Chipset Model: One\n  Chipset Model: Two \n\n   \n", true, "Two"},
        {"plain value\n", true, "plain value"},
        {"", false, ""},
        {"", true, ""},
        {"key: a: b\n", true, "a: b"},          // only the first ":" splits
        {"  spaced  \n", false, "  spaced  "},  // whole-output mode keeps blanks
        {"x:\r\n", true, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(report_value(c.output, c.last_line), c.expected) << c.output;
    }
}

// The Mac commands can run on another system because the fake system_profiler is found first on
// PATH. The "os" value follows the set of lines passed in, not the machine running the test.
TEST(HardwareReport, MacLinesAgainstAFakeReport) {
    FakePrograms fakes;
    fakes.add("system_profiler", kFakeSystemProfiler);
    EXPECT_EQ(bash_no_mac(kMacHardwareReportLines.serial, false), "C02XYZ123ABC");
    EXPECT_EQ(bash_no_mac(kMacHardwareReportLines.uuid, false),
              "12345678-ABCD-EF01-2345-6789ABCDEF01");

    auto info = get_system_info(kMacHardwareReportLines);
    ASSERT_TRUE(info.ok()) << info.error();
    // "8 GB" loses its blank, and of the two chipsets the last one listed is reported.
    EXPECT_EQ(
        info->to_json().dump(),
        R"({"cpu":"8-Core Intel Core i9","mem":"8GB","display":"AMD Radeon Pro 5500M","os":"macos"})");
}

TEST(HardwareReport, LinuxLinesTakeTheLastGraphicsProcessorAndThisMachinesFacts) {
    FakePrograms fakes;
    // The audio line must be skipped, and a "3D controller" counts as graphics just like a VGA
    // one. The slot address has a colon of its own: cutting "01:00.0 3D controller: NVIDIA" at the
    // first colon would leave "00.0 3D controller: NVIDIA", so the address must not reach the
    // result.
    fakes.add(
        "lspci",
        "echo '00:02.0 VGA compatible controller: Intel Corporation UHD Graphics 630 (rev 02)'\n"
        "echo '00:1f.3 Audio device: Intel Corporation Cannon Lake PCH cAVS'\n"
        "echo '01:00.0 3D controller: NVIDIA Corporation TU117M [GeForce GTX 1650 Mobile] (rev "
        "a1)'\n");
    auto info = get_system_info();
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->display, "NVIDIA Corporation TU117M [GeForce GTX 1650 Mobile] (rev a1)");
    EXPECT_EQ(info->os, "linux");
    EXPECT_TRUE(std::regex_match(info->mem, std::regex(R"(\d+GB)"))) << info->mem;

    // The processor name as /proc/cpuinfo gives it.
    std::istringstream cpuinfo(read_text("/proc/cpuinfo"));
    // Stays empty where /proc/cpuinfo has no "model name" line, in which case an empty processor
    // name is expected.
    std::string expected;
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0) {
            // The 2 skips the colon and the blank after it.
            expected = line.substr(line.find(':') + 2);
            break;
        }
    }
    EXPECT_EQ(info->cpu, expected);
}

// A failing lspci leaves no graphics line, so the second argument is called for the name. Its
// answer is passed on as it is: an empty one gives an empty display, and the report as a whole
// still succeeds.
TEST(HardwareReport, WithoutAGraphicsLineTheFallbackNamesTheCard) {
    FakePrograms fakes;
    fakes.add("lspci", "exit 1\n");
    for (const char* fallback : {"Intel 8086:3e9b (i915)", ""}) {
        auto info = get_system_info(hardware_report_lines(), [&] { return std::string(fallback); });
        ASSERT_TRUE(info.ok());
        EXPECT_EQ(info->display, fallback);
    }
}

// The fallback is a function so that its work is done on demand; once lspci has named a card it
// must not be called.
TEST(HardwareReport, AListedCardIsNotAskedOfTheFallback) {
    FakePrograms fakes;
    fakes.add("lspci", "echo '00:02.0 VGA compatible controller: One'\n");
    bool asked = false;
    auto info = get_system_info(hardware_report_lines(), [&] {
        asked = true;
        return std::string("other");
    });
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->display, "One");
    EXPECT_FALSE(asked);
}

namespace {

// A folder laid out like /sys/class/drm: each card links to its device, whose
// "driver" links to the driver's folder.
class FakeDrm {
  public:
    // vendor and device hold the raw file text, closing newline included, as the kernel writes it.
    // An empty field means that the file or link is not created at all.
    struct Card {
        std::string name;    // "card0"
        std::string vendor;  // file text, "" for none
        std::string device;
        std::string driver;  // "" for none
    };
    explicit FakeDrm(const std::vector<Card>& cards) {
        namespace fs = std::filesystem;
        fs::create_directories(root_.path() / "class");
        fs::create_directories(root_.path() / "drivers");
        int n = 0;
        for (const auto& card : cards) {
            // Device folders are numbered in list order, independent of the card's name, so a
            // result cannot depend on the two agreeing.
            fs::path device = root_.path() / "devices" / ("dev" + std::to_string(n++));
            fs::create_directories(device);
            if (!card.vendor.empty()) write_text(device / "vendor", card.vendor);
            if (!card.device.empty()) write_text(device / "device", card.device);
            if (!card.driver.empty()) {
                // The driver's name exists just as the last step of the link's target. Two cards
                // may share a driver, which create_directories accepts.
                fs::create_directories(root_.path() / "drivers" / card.driver);
                fs::create_directory_symlink(root_.path() / "drivers" / card.driver,
                                             device / "driver");
            }
            fs::create_directories(class_dir() / card.name);
            fs::create_directory_symlink(device, class_dir() / card.name / "device");
        }
        // What else lives there: connectors, render nodes, the version file.
        fs::create_directories(class_dir() / "card0-HDMI-A-1");
        fs::create_directories(class_dir() / "renderD128");
        write_text(class_dir() / "version", "drm 1.1.0 20060810\n");
    }
    // The folder to pass to graphics_from_drm in place of /sys/class/drm.
    std::filesystem::path class_dir() const { return root_.path() / "class"; }

  private:
    TempDir root_;
};

}  // namespace

// The expected text is the maker's name if known, then vendor:device in small hex digits without
// "0x", then the driver in parentheses. Parts that are missing are left out, down to the driver
// alone.
TEST(HardwareReport, GraphicsFromTheKernelsDisplayDevices) {
    using Card = FakeDrm::Card;
    struct Case {
        const char* what;
        std::vector<Card> cards;
        std::string expected;
    };
    // Cards are ordered by number: as text "card10" would sort before "card2" and the Intel card
    // would win. A card with nothing to report does not hide an earlier one that has. Ids must be
    // four hex digits after "0x", so both "vendor" and the five digits of "0x12345" are dropped
    // and leave an empty result.
    const Case cases[] = {
        {"a known maker", {{"card0", "0x8086\n", "0x3e9b\n", "i915"}}, "Intel 8086:3e9b (i915)"},
        {"the last card wins, by number",
         {{"card2", "0x8086\n", "0x3e9b\n", "i915"}, {"card10", "0x10de\n", "0x1f91\n", "nouveau"}},
         "NVIDIA 10de:1f91 (nouveau)"},
        {"a virtual card",
         {{"card0", "0x1af4\n", "0x1050\n", "virtio-pci"}},
         "Red Hat 1af4:1050 (virtio-pci)"},
        {"an unknown maker", {{"card0", "0xABCD\n", "0x0001\n", "xyz"}}, "abcd:0001 (xyz)"},
        {"ids without a driver", {{"card0", "0x1002\n", "0x73bf\n", ""}}, "AMD 1002:73bf"},
        {"no PCI ids", {{"card0", "", "", "simple-framebuffer"}}, "simple-framebuffer"},
        {"a card that names nothing is passed over",
         {{"card0", "0x8086\n", "0x3e9b\n", "i915"}, {"card1", "", "", ""}},
         "Intel 8086:3e9b (i915)"},
        {"ids that are not ids", {{"card0", "vendor\n", "0x12345\n", ""}}, ""},
        {"no cards", {}, ""},
    };
    for (const auto& c : cases) {
        FakeDrm drm(c.cards);
        EXPECT_EQ(graphics_from_drm(drm.class_dir()), c.expected) << c.what;
    }
    // A folder that is not there gives an empty answer, not an exception.
    EXPECT_EQ(graphics_from_drm("/nonexistent/drm"), "");
}

// With the flag set the digest covers salt and text in that order, here "abcdefghijhello"; without
// it, the text alone. An empty text still gives a digest, that of the salt by itself. The salt is
// fixed through the environment so that the expected values hold.
TEST(DeviceIdentity, SaltedDigestHasTheSaltInFront) {
    setenv("VIDEOTOOLS_DEVICE_SALT", "abcdefghij", 1);
    // Computed with md5sum.
    EXPECT_EQ(to_md5("hello", true), "9B0F23F0730A4E184A77617F21046C2A");
    EXPECT_EQ(to_md5("hello", false), "5D41402ABC4B2A76B9719D911017C592");
    EXPECT_EQ(to_md5("", true), "A925576942E94B2EF57A066101B48876");
    unsetenv("VIDEOTOOLS_DEVICE_SALT");
}

// The device code is the CPUID and HDID digests joined by a hyphen, and DeviceNo and HEART must
// carry the same values. These depend on the machine, so the test compares them with one another
// and checks their shape instead of fixed text.
TEST(DeviceIdentity, DeviceNumberAndCodeAgreeAndHashTheMachineId) {
    std::string code = GetDeviceCode();
    EXPECT_TRUE(std::regex_match(code, std::regex("[0-9A-F]{32}-[0-9A-F]{32}"))) << code;
    EXPECT_EQ(DeviceNo::New().get(), code);
    EXPECT_EQ(CPUID() + "-" + HDID(), code);
    EXPECT_EQ(HEART().to_json().dump(),
              R"({"cpu_id":")" + CPUID() + R"(","hd_id":")" + HDID() + R"(","ver":"v1.03"})");

    // Where the firmware tables are closed to this user, both come from the machine id.
    if (access("/sys/class/dmi/id/product_serial", R_OK) != 0 &&
        access("/sys/class/dmi/id/product_uuid", R_OK) != 0) {
        std::string machine_id = read_text("/etc/machine-id");
        // The closing newline is not part of the hashed id. If the file held nothing but newlines,
        // npos + 1 wraps to 0 and the whole text is erased.
        machine_id.erase(machine_id.find_last_not_of('\n') + 1);
        EXPECT_EQ(CPUID(), to_md5(machine_id, true));
        EXPECT_EQ(HDID(), to_md5(machine_id, true));
    }
}

// Members are initialised in the order of declaration, so sink and dialogs have to stand before
// env, which is built from them.
class SoftInfoCommands : public ::testing::Test {
  protected:
    TempConfigHome home;
    RecordingSink sink;
    ScriptedDialogs dialogs;
    GatewayEnv env{sink, dialogs};
};

// The payload travels as base64 text inside the reply's "data", so it is decoded before being
// compared. Asking open_soft for a name that is not in the list gives the error "unknown".
TEST_F(SoftInfoCommands, SoftwareListIsAlwaysEmpty) {
    auto reply = nlohmann::json::parse(api_gateway(env, "softinfo", "", ""));
    EXPECT_EQ(reply["code"], 200);
    EXPECT_EQ(base64_decode(reply["data"].get<std::string>()).value(),
              R"({"obj":[],"args":"","data":""})");
    EXPECT_EQ(open_soft(soft_list(), "any").error(), "unknown");
    EXPECT_EQ(api_gateway(env, "exec", "RunSoft", "any"),
              R"({"code":0,"message":"success","data":null})");
}

// "obj" holds the device facts directly instead of the list used for software. With two cards
// listed, the last one is named.
TEST_F(SoftInfoCommands, DeviceInfoIsAnObjectInObj) {
    FakePrograms fakes;
    fakes.add("lspci",
              "echo '00:02.0 VGA compatible controller: One'\n"
              "echo '00:03.0 VGA compatible controller: Two'\n");
    auto reply = nlohmann::json::parse(api_gateway(env, "get-device-info", "", ""));
    EXPECT_EQ(reply["code"], 200);
    auto payload = decode_payload(reply.dump());
    ASSERT_TRUE(payload["obj"].is_object()) << payload.dump();
    EXPECT_EQ(payload["obj"]["display"], "Two");
    EXPECT_EQ(payload["obj"]["os"], "linux");
    // The order cpu, mem, display, os is not alphabetical, so this checks that the payload keeps
    // the order of insertion. Parsing the outer reply into the key-sorting json type does not
    // disturb it, because the payload is a single string there.
    std::vector<std::string> keys;
    for (auto& [key, value] : payload["obj"].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"cpu", "mem", "display", "os"}));
    EXPECT_EQ(payload["args"], "");
    EXPECT_EQ(payload["data"], "");
}
