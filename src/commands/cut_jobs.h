// Commands of the cut form and the split page's exact mode: what a file's
// pictures look like to a cut, stills of single pictures, and the cuts and
// splits themselves.
#pragma once

#include "call/request.h"

// args: a file's path. Replies
// {"codec","exact","frame","first","duration","key_frames":[s,...]}: whether an
// exact cut keeps most of it as it is, a picture's duration, the first
// picture's time, where the pictures end and the times a copy can begin at.
void cmd_cut_source(Request& request);
// args: a file's path; extadata {"start","end","mode"} and the "output" when
// known. Replies the plan: {"mode","start","end","length","whole_encode",
// "upright","pieces":[{"encode","start","end"}]}; "upright": a turned picture
// re-encoded upright for an output that stores no turn.
void cmd_cut_plan(Request& request);
// args: a file's path; extadata: seconds. Replies a JPEG data URI of that picture.
void cmd_frame_still(Request& request);
// args: task id; extadata {"filepath","start","end","mode","output"}. Posts
// "FFmpegProgress" texts, "FFmpegCutProof" with what was proven, then the
// success text; or "error" with the reason.
void cmd_cut_video(Request& request);
// args: task id; extadata {"filepath","sec","output"} with a numbered output
// pattern. Cuts every piece to the picture; posts "FFmpegPieces" and the
// success text, or "error".
void cmd_split_video(Request& request);
