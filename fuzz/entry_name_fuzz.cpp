// Archive entry names: any bytes decode to valid UTF-8, and a name judged
// safe never climbs out of the folder it is unpacked into.
#include <cstdlib>
#include <string>

#include "app/text.h"
#include "provision/entry_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    bool utf8_flag = data[0] & 1;
    std::string raw(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string name = decode_entry_name(raw, utf8_flag);
    if (!is_valid_utf8(name)) std::abort();
    if (is_safe_entry_name(name)) {
        if (name.front() == '/' || name == ".." || name.rfind("../", 0) == 0 ||
            name.find("/../") != std::string::npos ||
            (name.size() >= 3 && name.compare(name.size() - 3, 3, "/..") == 0))
            std::abort();
    }
    return 0;
}
