// Hands a text watermark to the encoder tool through a file, so that no
// character of it can be read as filter syntax.
#pragma once

#include "call/request.h"

// args: the text exactly as typed; extadata: the task id of the job that
// reads it, or "" for one read by every job of the environment. Replies with
// the path of a private work file holding it (for drawtext's textfile with
// expansion=none); code 500 with the reason when it cannot be written. The
// file is removed when that job's run ends (or, for "", when the environment
// ends), and by the next start when the program is killed first.
void cmd_watermark_text(Request& request);
