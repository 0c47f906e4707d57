/*
 * Checks, decodes, prints and compares text held as raw bytes. valid_sequence_length is the one
 * judge of UTF-8: the validity check, the lossy conversion and decode_utf8_at all step by the
 * lengths it gives, and both printing forms decode through decode_utf8_at and share one escaping
 * routine. Trimming, lower-casing, number parsing and the natural ordering work on single bytes
 * and ignore the locale. No function keeps state between calls.
 */
#include "app/text.h"

#include <algorithm>
#include <cstdio>

namespace {

// Length of the valid UTF-8 sequence starting at i, or 0 when it is invalid.
size_t valid_sequence_length(std::string_view s, size_t i) {
    // i must lie inside s, since the lead byte is read before any length check.
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    size_t length;
    // Only the second byte's range depends on the lead: E0 and F0 raise its lower end to shut out
    // overlong forms, ED lowers its upper end to shut out surrogates, and F4 does so to stop at
    // U+10FFFF. So ED 9F BF passes and ED A0 80 does not.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > s.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return length;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t length = valid_sequence_length(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        size_t length = valid_sequence_length(bytes, i);
        if (length == 0) {
            // Only one byte is skipped, so the next byte gets its own chance to start a sequence;
            // a cut-off E4 BD gives two marks.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string_view trim_blanks(std::string_view text) {
    const char* blanks = " \t\r\n\f\v";
    size_t start = text.find_first_not_of(blanks);
    // With nothing but blanks, start is npos and the substr below would throw.
    if (start == std::string_view::npos) return {};
    return text.substr(start, text.find_last_not_of(blanks) - start + 1);
}

std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

size_t decode_utf8_at(std::string_view text, size_t i, uint32_t& code_point) {
    size_t length = valid_sequence_length(text, i);
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    // ASCII and invalid bytes both return 1, so a caller's loop moves on either way; a code point
    // of 0x80 or above with length 1 marks the invalid byte.
    if (length <= 1) {
        code_point = byte(i);
        return 1;
    }
    // The shift leaves the lead's payload bits: 0x0F for length 3. E7 AC AC gives 7, then 0x1EC,
    // then 0x7B2C.
    code_point = byte(i) & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) code_point = (code_point << 6) | (byte(i + k) & 0x3F);
    return length;
}

namespace {

// Characters that would be invisible or move the cursor when printed.
bool needs_escape(uint32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

// The quoted form; bytes outside UTF-8 as \xHH when asked, else as they are.
std::string quoted(std::string_view text, bool bytes_as_hex) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        uint32_t c = 0;
        size_t length = decode_utf8_at(text, i, c);
        // A valid character from 0x80 up takes at least two bytes, so this is a stray byte; 0xFF
        // becomes \xFF.
        if (bytes_as_hex && c >= 0x80 && length == 1) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
            i += 1;
            continue;
        }
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (needs_escape(c)) {
                    char escaped[16];
                    std::snprintf(escaped, sizeof escaped, "\\u{%x}", c);
                    out += escaped;
                } else {
                    out.append(text.substr(i, length));
                }
        }
        i += length;
    }
    return out + "\"";
}

}  // namespace

std::string quoted_form(std::string_view text) {
    return quoted(text, false);
}

std::string shown_name(std::string_view name) {
    for (size_t i = 0; i < name.size();) {
        uint32_t c = 0;
        size_t length = decode_utf8_at(name, i, c);
        // The first character that cannot stand plainly sends the whole name, from its start,
        // through quoted.
        if ((c >= 0x80 && length == 1) || c == '"' || c == '\\' || needs_escape(c))
            return quoted(name, true);
        i += length;
    }
    return std::string(name);
}

std::string quoted_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += quoted_form(items[i]);
    }
    return out + "]";
}

std::optional<uint64_t> parse_unsigned(std::string_view text) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, as the product could wrap. At 1844674407370955161 a further 5
        // still fits (UINT64_MAX), a further 6 does not.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

bool natural_less(std::string_view a, std::string_view b) {
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            size_t a_end = i;
            size_t b_end = j;
            while (a_end < a.size() && is_digit(a[a_end])) ++a_end;
            while (b_end < b.size() && is_digit(b[b_end])) ++b_end;
            // Leading zeros do not change the value; the longer run of
            // significant digits is the larger number.
            std::string_view x = a.substr(i, a_end - i);
            std::string_view y = b.substr(j, b_end - j);
            // A run of zeros alone has no other digit to find; min turns npos into the run's size,
            // leaving an empty value that is shorter than any other number.
            std::string_view x_value = x.substr(std::min(x.find_first_not_of('0'), x.size()));
            std::string_view y_value = y.substr(std::min(y.find_first_not_of('0'), y.size()));
            if (x_value.size() != y_value.size()) return x_value.size() < y_value.size();
            // At equal length, byte order is numeric order, so runs too long for an integer type
            // still compare correctly.
            if (x_value != y_value) return x_value < y_value;
            // Equal values with different padding still need an order: "1" comes before "01".
            if (x.size() != y.size()) return x.size() < y.size();
            i = a_end;
            j = b_end;
            continue;
        }
        // Compared unsigned, so that bytes of non-ASCII characters sort after ASCII even where
        // char is signed.
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    // One text has run out; the one with less left comes first, and equal texts give false, as a
    // sort's comparison must.
    return a.size() - i < b.size() - j;
}
