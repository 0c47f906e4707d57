/*
 * Names a graphics card from a folder laid out like the kernel's DRM class. The entries called
 * "cardN" are collected and sorted by number, then described from the highest down until one
 * yields a name. A description comes from the PCI ids and driver link under the card's "device"
 * entry; whatever cannot be read counts as empty, so failures end in "" and not in an error.
 */
#include "platform/linux/drm_graphics.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// PCI vendor ids of the makers of display adapters.
const std::map<std::string, std::string> kVendorNames = {
    {"8086", "Intel"},     {"10de", "NVIDIA"},  {"1002", "AMD"},     {"1022", "AMD"},
    {"102b", "Matrox"},    {"1a03", "ASPEED"},  {"15ad", "VMware"},  {"80ee", "VirtualBox"},
    {"1414", "Microsoft"}, {"1af4", "Red Hat"}, {"1b36", "Red Hat"}, {"1234", "QEMU"},
};

// The card's number for "cardN" (connectors are "cardN-NAME", render nodes "renderDN").
std::optional<unsigned> card_number(const std::string& name) {
    if (name.rfind("card", 0) != 0 || name.size() == 4) return std::nullopt;
    unsigned number = 0;
    const char* first = name.data() + 4;
    const char* last = name.data() + name.size();
    auto [end, error] = std::from_chars(first, last, number);
    // Parsing stops at the first non-digit: "card12" gives 12, while "card0-DP-1" stops at the
    // dash and is refused.
    if (error != std::errc() || end != last) return std::nullopt;
    return number;
}

// A PCI id file's value ("0x8086\n") as four lower-case hex digits, or "".
std::string pci_id(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    if (!(in >> text)) return "";
    if (text.rfind("0x", 0) == 0) text.erase(0, 2);
    if (text.empty() || text.size() > 4) return "";
    for (char& c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return "";
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Padding makes the id match the table's four-digit keys: "0x2E" becomes "002e".
    return std::string(4 - text.size(), '0') + text;
}

std::string driver_name(const fs::path& device) {
    std::error_code error;
    // Only the link's own text is read; its last component is the driver's name.
    fs::path target = fs::read_symlink(device / "driver", error);
    return error ? "" : target.filename().string();
}

std::string describe_card(const fs::path& card) {
    const fs::path device = card / "device";
    const std::string vendor = pci_id(device / "vendor");
    const std::string product = pci_id(device / "device");
    const std::string driver = driver_name(device);
    std::string name;
    // Both ids are needed, giving for example "Intel 8086:1234 (i915)"; a vendor not in the table
    // leaves just the ids and driver.
    if (!vendor.empty() && !product.empty()) {
        auto known = kVendorNames.find(vendor);
        if (known != kVendorNames.end()) name = known->second + " ";
        name += vendor + ":" + product;
        if (!driver.empty()) name += " (" + driver + ")";
    } else {
        name = driver;
    }
    return name;
}

}  // namespace

std::string graphics_from_drm(const fs::path& drm_class) {
    std::vector<std::pair<unsigned, fs::path>> cards;
    std::error_code error;
    // A missing folder or a failed step ends the loop without throwing, and cards found so far
    // still count.
    for (fs::directory_iterator it(drm_class, error), end; !error && it != end;
         it.increment(error)) {
        if (auto number = card_number(it->path().filename().string()))
            cards.emplace_back(*number, it->path());
    }
    // Directory order is unspecified; comparing numbers puts card10 after card2, which comparing
    // names would not.
    std::sort(cards.begin(), cards.end());
    // The last card that can be named wins, as with the PCI listing.
    for (auto card = cards.rbegin(); card != cards.rend(); ++card) {
        std::string name = describe_card(card->second);
        if (!name.empty()) return name;
    }
    return "";
}
