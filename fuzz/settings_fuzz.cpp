// The settings file: whatever it holds, reading it never fails loudly, and a
// record it accepts is written back to a text that reads as the same record.
#include <cstdlib>
#include <string>

#include "platform/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto config = AppCopnfigure::from_json(text);
    if (!config) return 0;
    auto again = AppCopnfigure::from_json(config->to_json());
    if (!again || !(*again == *config)) std::abort();
    return 0;
}
