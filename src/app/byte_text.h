// File names are bytes, while JSON texts and the job builders' script hold
// Unicode. A name travels between them in one lossless form, so that the
// same bytes are found again at the other end:
//
// - Inside the program (the JSON the gateway reads and writes, the builders'
//   requests and answers) each byte that is not part of valid UTF-8 is the
//   code point U+10FF00 + byte (U+10FF80..U+10FFFF, the end of a private-use
//   plane), and such a code point that a name really holds is written as its
//   four UTF-8 bytes, each marked so. The form is valid UTF-8.
// - Outside (the verbs' --json lines, the lines of --call) each marked byte
//   is the JSON escape \udcXX, XX the byte: the "surrogateescape" form of
//   PEP 383, from which Python's os.fsencode() gives the bytes back.
#pragma once

#include <string>
#include <string_view>

// The name's bytes in the program's own form (valid UTF-8).
std::string text_of_name(std::string_view bytes);
// The bytes back from that form; text without marks stays as it is.
std::string name_of_text(std::string_view text);

// A JSON text of the program's own form with each marked byte written as
// the escape \udcXX.
std::string json_with_byte_escapes(std::string_view json);
// The other way: each \udcXX escape that is no half of a surrogate pair
// becomes the marked byte, so that the JSON reader takes the text.
std::string json_with_marked_bytes(std::string_view json);
