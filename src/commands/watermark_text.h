// Hands a text watermark to the encoder tool through a file, so that no
// character of it can be read as filter syntax.
#pragma once

#include "call/request.h"

// args: the text exactly as typed. Replies with the path of a private file
// holding it (for drawtext's textfile with expansion=none); code 500 with the
// reason when it cannot be written.
void cmd_watermark_text(Request& request);
