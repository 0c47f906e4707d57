// Names of archive entries: decoding and the checks that keep them inside the
// folder they are unpacked into.
#pragma once

#include <string>
#include <string_view>

// Decodes an entry's raw name bytes to UTF-8. A leading byte-order mark
// selects UTF-8, UTF-16LE or UTF-16BE and is dropped; otherwise names flagged
// as UTF-8 by the archive are read as UTF-8 and all others as GB18030.
// Undecodable sequences become U+FFFD.
std::string decode_entry_name(std::string_view raw, bool utf8_flag);

// True for a relative name without any ".." component.
bool is_safe_entry_name(std::string_view name);
