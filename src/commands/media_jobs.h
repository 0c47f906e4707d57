// Commands that run the encoder tool for the pages.
#pragma once

#include "call/request.h"

void cmd_getvideoinfo(Request& request);
void cmd_run_ffmpeg(Request& request);
void cmd_merge_video(Request& request);
// Replies with the facts of the files of {"files":[...],"dir"} side by side,
// what differs from the first, the plan of their merge and where it would go.
void cmd_merge_check(Request& request);
// Ends the runs registered under a task id; answers "1", or "0" when none ran.
void cmd_cancel_ffmpeg(Request& request);
