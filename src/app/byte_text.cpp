/*
 * Each conversion walks its input from front to back, copies what needs no change and rewrites the
 * rest, so text without marks or byte escapes passes through untouched. A name goes in through
 * text_of_name and comes back through name_of_text; the two JSON functions swap the marks for
 * escapes and back at the program's edge.
 */
#include "app/byte_text.h"

#include <cstdint>
#include <cstdio>

#include "app/text.h"

namespace {

constexpr uint32_t kMarkBase = 0x10FF00;

// The UTF-8 bytes of the mark of one byte (0x80..0xFF): U+10FF80..U+10FFFF.
void append_mark(std::string& out, unsigned char byte) {
    // Byte 0xE9 gives U+10FFE9, written as F4 8F BF A9.
    uint32_t c = kMarkBase + byte;
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
}

bool is_mark(uint32_t c) {
    return c >= kMarkBase + 0x80 && c <= kMarkBase + 0xFF;
}

// False when fewer than four characters are left or one is not a hex digit; value may then hold a
// partial number.
bool hex4(std::string_view text, size_t at, uint32_t& value) {
    if (at + 4 > text.size()) return false;
    value = 0;
    for (size_t k = at; k < at + 4; ++k) {
        char c = text[k];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) return false;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return true;
}

}  // namespace

std::string text_of_name(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        uint32_t c = 0;
        size_t length = decode_utf8_at(bytes, i, c);
        // In valid UTF-8 a single byte is always below 0x80, so a larger value of length 1 is a
        // stray byte.
        bool invalid = c >= 0x80 && length == 1;
        // A real U+10FFE9 in a name becomes four marks; copied as it is, it would come back as the
        // single byte E9.
        if (invalid || is_mark(c)) {
            for (size_t k = i; k < i + length; ++k)
                append_mark(out, static_cast<unsigned char>(bytes[k]));
        } else {
            out.append(bytes.substr(i, length));
        }
        i += length;
    }
    return out;
}

std::string name_of_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t c = 0;
        size_t length = decode_utf8_at(text, i, c);
        if (length == 4 && is_mark(c))
            out += static_cast<char>(c - kMarkBase);
        else
            out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

std::string json_with_byte_escapes(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    for (size_t i = 0; i < json.size();) {
        uint32_t c = 0;
        size_t length = decode_utf8_at(json, i, c);
        if (length == 4 && is_mark(c)) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\udc%02x", c - kMarkBase);
            out += escape;
        } else {
            out.append(json.substr(i, length));
        }
        i += length;
    }
    return out;
}

std::string json_with_marked_bytes(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    bool after_high_half = false;
    for (size_t i = 0; i < json.size();) {
        if (json[i] != '\\' || i + 1 >= json.size()) {
            out += json[i++];
            after_high_half = false;
            continue;
        }
        uint32_t unit = 0;
        if (json[i + 1] != 'u' || !hex4(json, i + 2, unit)) {
            // Another escape ("\\\\", "\\n" …): both characters as they are.
            out.append(json.substr(i, 2));
            i += 2;
            after_high_half = false;
            continue;
        }
        if (unit >= 0xDC80 && unit <= 0xDCFF && !after_high_half)
            append_mark(out, static_cast<unsigned char>(unit - 0xDC00));
        else
            out.append(json.substr(i, 6));
        after_high_half = unit >= 0xD800 && unit <= 0xDBFF;
        i += 6;
    }
    return out;
}
