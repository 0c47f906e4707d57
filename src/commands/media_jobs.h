// Commands that run the encoder tool for the pages.
#pragma once

#include "call/request.h"

// Replies with the tool's description of the file (obj) and the stamp of the
// file it describes (data), which a job planned from it carries.
void cmd_getvideoinfo(Request& request);
// Runs the tool for the task id in args. extadata is the argument list, or
// {"args", "planned": [{"path", "stamp"}]}: then the run is refused when a
// planned file has changed since. Pictures laid over the first input (a
// watermark) that are past the watermark bound or do not decode are refused
// too. The work files held for the task id are removed when it ends.
void cmd_run_ffmpeg(Request& request);
void cmd_merge_video(Request& request);
// Replies with the facts of the files of {"files":[...],"dir"} side by side,
// what differs from the first, the plan of their merge and where it would go.
void cmd_merge_check(Request& request);
// Ends the runs registered under a task id; answers "1", or "0" when none ran.
void cmd_cancel_ffmpeg(Request& request);
