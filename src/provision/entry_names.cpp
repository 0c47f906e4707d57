/*
 * Turns an archive entry's raw name bytes into UTF-8 and tells whether a name stays inside its
 * target folder. The decoder settles on one encoding per name and replaces what it cannot read
 * instead of failing. The check looks for '/' and "..", so it belongs after decoding.
 */
#include "provision/entry_names.h"

#include <iconv.h>

#include <cerrno>

#include "app/text.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Converts with iconv; every sequence it cannot read becomes one U+FFFD and
// decoding goes on after it.
std::string decode_with(const char* encoding, std::string_view bytes, size_t unit) {
    iconv_t converter = iconv_open("UTF-8", encoding);
    if (converter == reinterpret_cast<iconv_t>(-1)) return to_utf8_lossy(bytes);
    std::string out;
    char buffer[256];
    char* in = const_cast<char*>(bytes.data());
    size_t in_left = bytes.size();
    while (in_left > 0) {
        char* target = buffer;
        size_t target_left = sizeof buffer;
        size_t result = iconv(converter, &in, &in_left, &target, &target_left);
        // iconv may have converted characters before it stopped with an error, so its output is
        // kept first.
        out.append(buffer, static_cast<size_t>(target - buffer));
        if (result != static_cast<size_t>(-1)) break;
        // Only the buffer was full; in and in_left have advanced, so the next round continues
        // there.
        if (errno == E2BIG) continue;
        // EILSEQ, or EINVAL for a sequence cut off at the end.
        out += kReplacement;
        // The minimum covers a single byte left over at the end of UTF-16.
        size_t skip = std::min(unit, in_left);
        in += skip;
        in_left -= skip;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(converter);
    return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// The mark is tested before the flag and wins over it.
std::string decode_entry_name(std::string_view raw, bool utf8_flag) {
    if (starts_with(raw, "\xEF\xBB\xBF")) return to_utf8_lossy(raw.substr(3));
    if (starts_with(raw, "\xFF\xFE")) return decode_with("UTF-16LE", raw.substr(2), 2);
    if (starts_with(raw, "\xFE\xFF")) return decode_with("UTF-16BE", raw.substr(2), 2);
    if (utf8_flag) return to_utf8_lossy(raw);
    return decode_with("GB18030", raw, 1);
}

bool is_safe_entry_name(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        // Whole components are compared: "a/../b" is refused, "a..b" passes.
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}
