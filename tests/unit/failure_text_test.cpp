// What a failed job tells the user, from the error lines the real tool
// (Debian's ffmpeg 5.1) printed for small broken, missing and unwritable
// inputs and outputs.
#include "media/run/failure_text.h"

#include <gtest/gtest.h>

#include "media/tool/tool_log.h"

namespace {

// One row of the table. The tool's raw output and the job's files go in; the reason and detail are
// compared whole with what comes out, so a change of wording in either shows up as a failed row.
struct Case {
    const char* name;
    // Raw text as the tool wrote it, carriage returns included. In the full disk row the progress
    // line ends in \r, not \n, and the error follows at once, so the log has to treat \r as the
    // end of a line too.
    std::string stderr_text;
    // The inputs, the output, and pairs of a work path and the path to show in its place. With the
    // pair of `part`, "/out/.vt-123-abcdefgh.part.mkv: Permission denied" is expected back as
    // "/out/clip.mkv: Permission denied".
    JobFiles files;
    // An unreadable input is named by its file name alone (none.mp4), an unwritable output by its
    // folder (/out).
    std::string reason;
    // The one line picked as the cause, with the memory address taken out of its prefix: "[aac @
    // 0x560800c31e00] Input buffer..." becomes "aac: Input buffer...". It is empty when the tool
    // said nothing.
    std::string detail;
};

// The description the tool prints before it fails on the output.
const std::string kInput =
    "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/v/clip.mp4':\n"
    "  Metadata:\n"
    "    major_brand     : isom\n"
    "  Duration: 00:00:02.02, start: 0.000000, bitrate: 89 kb/s\n"
    "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), "
    "64x48, 10 kb/s, 10 fps, 10 tbr, 10240 tbn (default)\n"
    "    Metadata:\n"
    "      handler_name    : VideoHandler\n"
    "      vendor_id       : [0][0][0][0]\n";

// Several rows put this after the error, so the cause is not the last thing printed, and an
// explanation that simply took the final line would quote the stream mapping.
const std::string kPlan =
    "Stream mapping:\n"
    "  Stream #0:0 -> #0:0 (copy)\n"
    "  Stream #0:1 -> #0:1 (copy)\n"
    "    Last message repeated 1 times\n";

// Takes the same text through ToolLog and then the explanation, so each row tests both the choice
// of lines and their reading. finish() comes before failure_lines() so that the lines are asked
// for only once the text is complete.
FailureText explain(const Case& c) {
    ToolLog log;
    // The whole text arrives in one call, so no row depends on how lines are split between reads.
    log.feed(c.stderr_text);
    log.finish();
    return explain_tool_failure(log.failure_lines(), c.files);
}

}  // namespace

// Besides the wording, the rows pin down which line wins when several complain. "moov atom not
// found" is preferred to the "Invalid data found" after it, the aac error to the later "Conversion
// failed!", but on a full disk the last "Error closing file" line is quoted, not the earlier one
// about the trailer.
TEST(FailureText, TheToolsLinesSayWhyInChinese) {
    // Has no pairs to replace. The row about .vt-99-zzzzzzzz.part.mkv needs that: a work name that
    // no pair covers must still be hidden, and comes out as 临时文件.
    const JobFiles clip_to_mkv{{"/v/clip.mp4"}, "/v/clip.mkv", {}};
    // A single result written under a work name beside its final place. The reason must name the
    // folder /out, while the detail shows the final file name.
    const JobFiles part{
        {"/v/clip.mp4"}, "/out/clip.mkv", {{"/out/.vt-123-abcdefgh.part.mkv", "/out/clip.mkv"}}};
    // A split job: the output is a numbered pattern, and the pair maps a whole work folder to the
    // final one. The line quoted for it carries no path at all, so /out in the reason has to come
    // from these files and not from that line.
    const JobFiles pieces{
        {"/v/clip.mp4"}, "/out/clip_分割_%3d.mp4", {{"/out/.vt-123-abcdefgh.pieces", "/out"}}};
    // A row that builds on kInput must have that std::string as the left operand of its first +,
    // because two bare literals cannot be added; literals standing side by side are joined before
    // any + is applied.
    const Case cases[] = {
        {"missing input",
         "/v/none.mp4: No such file or directory\n",
         {{"/v/none.mp4"}, "/v/none.mkv", {}},
         "文件不存在或无法读取：none.mp4",
         "/v/none.mp4: No such file or directory"},
        {"a folder as input",
         "/v/clips: Is a directory\n",
         {{"/v/clips"}, "/v/clips.mkv", {}},
         "文件不存在或无法读取：clips",
         "/v/clips: Is a directory"},
        {"input the user may not read",
         "/v/locked.mp4: Permission denied\n",
         {{"/v/locked.mp4"}, "/v/locked.mkv", {}},
         "没有权限读取：locked.mp4",
         "/v/locked.mp4: Permission denied"},
        {"a folder the user may not write into",
         kInput + "/out/.vt-123-abcdefgh.part.mkv: Permission denied\n", part, "没有权限写入：/out",
         "/out/clip.mkv: Permission denied"},
        {"pieces in a folder the user may not write into",
         kInput +
             "[segment @ 0x55fa8b974500] Opening '/out/.vt-123-abcdefgh.pieces/clip_分割_000.mp4' "
             "for writing\n"
             "[segment @ 0x55fa8b974500] Failed to open segment "
             "'/out/.vt-123-abcdefgh.pieces/clip_分割_000.mp4'\n"
             "Could not write header for output file #0 (incorrect codec parameters ?): "
             "Permission denied\n"
             "Error initializing output stream 0:1 -- \n" +
             kPlan,
         pieces, "没有权限写入：/out",
         "Could not write header for output file #0 (incorrect codec parameters ?): Permission "
         "denied"},
        {"a read-only disk", kInput + "/out/.vt-123-abcdefgh.part.mkv: Read-only file system\n",
         part, "没有权限写入：/out（磁盘只读）", "/out/clip.mkv: Read-only file system"},
        {"a full disk",
         kInput + kPlan +
             "Press [q] to stop, [?] for help\n"
             "frame=   20 fps=0.0 q=-1.0 Lsize=      22kB time=00:00:02.02\r"
             "Error writing trailer of /out/.vt-123-abcdefgh.part.mkv: No space left "
             "on device\n"
             "video:3kB audio:17kB subtitle:0kB other streams:0kB global headers:0kB\n"
             "Error closing file /out/.vt-123-abcdefgh.part.mkv: No space left on "
             "device\n",
         part, "磁盘空间不足", "Error closing file /out/clip.mkv: No space left on device"},
        {"a sound codec the container cannot hold",
         kInput +
             "[mp4 @ 0x5629e6d90f00] Could not find tag for codec pcm_s16le in stream #1, codec "
             "not currently supported in container\n"
             "Could not write header for output file #0 (incorrect codec parameters ?): Invalid "
             "argument\n"
             "Error initializing output stream 0:1 -- \n" +
             kPlan,
         {{"/v/pcm.mov"}, "/v/pcm.mp4", {}},
         "不支持的编码：MP4 格式不支持 pcm_s16le 编码",
         "mp4: Could not find tag for codec pcm_s16le in stream #1, codec not currently "
         "supported in container"},
        {"a picture codec the container cannot hold",
         kInput +
             "[flv @ 0x55de8aabaf00] Codec mpeg4 is not supported in the official FLV "
             "format,\n"
             "[flv @ 0x55de8aabaf00] use vstrict=-1 / -strict -1 to use it anyway.\n"
             "Could not write header for output file #0 (incorrect codec parameters ?): Invalid "
             "argument\n"
             "Error initializing output stream 0:1 -- \n" +
             kPlan,
         {{"/v/clip.mov"}, "/v/clip.flv", {}},
         "不支持的编码：FLV 格式不支持 mpeg4 编码",
         "flv: Codec mpeg4 is not supported in the official FLV format,"},
        {"a container that takes only its own codecs",
         kInput +
             "[webm @ 0x55d403b7e740] Only VP8 or VP9 or AV1 video and Vorbis or Opus audio and "
             "WebVTT subtitles are supported for WebM.\n"
             "Could not write header for output file #0 (incorrect codec parameters ?): Invalid "
             "argument\n"
             "Error initializing output stream 0:1 -- \n" +
             kPlan,
         {{"/v/clip.mp4"}, "/v/clip.webm", {}},
         "不支持的编码：WEBM 格式不支持源文件的编码",
         "webm: Only VP8 or VP9 or AV1 video and Vorbis or Opus audio and WebVTT subtitles are "
         "supported for WebM."},
        {"an encoder the tool lacks", kInput + "Unknown encoder 'nosuchenc'\n", clip_to_mkv,
         "不支持的编码：找不到编码器 nosuchenc", "Unknown encoder 'nosuchenc'"},
        {"a text file named like a video",
         "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x557ea51ea880] Format mov,mp4,m4a,3gp,3g2,mj2 detected "
         "only with low score of 1, misdetection possible!\n"
         "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x557ea51ea880] moov atom not found\n"
         "/v/notes.mp4: Invalid data found when processing input\n",
         {{"/v/notes.mp4"}, "/v/notes.mkv", {}},
         "文件已损坏：notes.mp4",
         "mov,mp4,m4a,3gp,3g2,mj2: moov atom not found"},
        {"a video cut short",
         "/v/cut.mp4: Invalid data found when processing input\n",
         {{"/v/cut.mp4"}, "/v/cut.mkv", {}},
         "文件已损坏：cut.mp4",
         "/v/cut.mp4: Invalid data found when processing input"},
        {"damaged sound in the middle",
         kInput + "Output #0, matroska, to '/v/clip.mkv':\n"
                  "[aac @ 0x560800c31e00] Input buffer exhausted before END element found\n"
                  "[libvorbis @ 0x560800c537c0] 39 frames left in the queue on closing\n"
                  "Conversion failed!\n",
         clip_to_mkv, "文件已损坏：clip.mp4",
         "aac: Input buffer exhausted before END element found"},
        {"a complaint of no known cause, about a work file the list does not name",
         "/v/.vt-99-zzzzzzzz.part.mkv: Invalid argument\n", clip_to_mkv, "处理失败，原因见详情",
         "/v/临时文件: Invalid argument"},
        {"a complaint of no known cause, with the encoder's statistics after it",
         "/v/clip.mkv: Invalid argument\n"
         "[libx264 @ 0x5651a57c0940] frame I:1     Avg QP:23.17  size: 31975\n"
         "[libx264 @ 0x5651a57c0940] frame P:3     Avg QP:23.77  size: 28577\n"
         "[libx264 @ 0x5651a57c0940] frame B:8     Avg QP:24.17  size: 26523\n"
         "[libx264 @ 0x5651a57c0940] consecutive B-frames:  8.3%  0.0% 25.0% 66.7%\n"
         "[libx264 @ 0x5651a57c0940] mb I  I16..4: 53.3% 10.3% 36.3%\n"
         "[libx264 @ 0x5651a57c0940] mb P  I16..4: 51.9% 15.3% 15.6%  P16..4:  5.4%  7.0%\n"
         "[libx264 @ 0x5651a57c0940] mb B  I16..4: 45.8%  6.9% 16.1%  B16..8: 14.8%  4.8%\n"
         "[libx264 @ 0x5651a57c0940] 8x8 transform intra:12.4% inter:9.5%\n"
         "[libx264 @ 0x5651a57c0940] coded y,uvDC,uvAC intra: 100.0% 100.0% 100.0%\n"
         "[libx264 @ 0x5651a57c0940] i16 v,h,dc,p:  5%  1% 88%  6%\n"
         "[libx264 @ 0x5651a57c0940] i8 v,h,dc,ddl,ddr,vr,hd,vl,hu:  9%  8% 45% 13%  3%\n"
         "[libx264 @ 0x5651a57c0940] i4 v,h,dc,ddl,ddr,vr,hd,vl,hu: 10%  7% 32% 14%  6%\n"
         "[libx264 @ 0x5651a57c0940] i8c dc,h,v,p: 60%  9% 25%  6%\n"
         "[libx264 @ 0x5651a57c0940] Weighted P-Frames: Y:0.0% UV:0.0%\n"
         "[libx264 @ 0x5651a57c0940] ref P L0: 54.8% 11.3% 19.5% 14.4%\n"
         "[libx264 @ 0x5651a57c0940] ref B L0: 95.5%  3.5%  0.9%\n"
         "[libx264 @ 0x5651a57c0940] ref B L1: 97.1%  2.9%\n"
         "[libx264 @ 0x5651a57c0940] kb/s:5498.17\n"
         "Conversion failed!\n",
         clip_to_mkv, "处理失败，原因见详情", "/v/clip.mkv: Invalid argument"},
        {"an encoder's own complaint is no statistics",
         "[libx264 @ 0x55d0c0a1e2c0] height not divisible by 2 (64x47)\n"
         "[libx264 @ 0x55d0c0a1e2c0] kb/s:0.00\n",
         clip_to_mkv, "处理失败，原因见详情", "libx264: height not divisible by 2 (64x47)"},
        {"nothing said", "", clip_to_mkv, "处理失败，ffmpeg 没有说明原因", ""},
    };
    // A mismatch in one row does not stop the rest, since the checks below are EXPECTs; the row's
    // name is printed to tell which one failed.
    for (const auto& c : cases) {
        FailureText text = explain(c);
        EXPECT_EQ(text.reason, c.reason) << c.name;
        EXPECT_EQ(text.detail, c.detail) << c.name;
        // Work names must not reach the user. This holds whatever the row expects: if an expected
        // text contained a work name by mistake, the comparisons above would pass and these two
        // would still fail.
        EXPECT_EQ(text.reason.find(".vt-"), std::string::npos) << c.name;
        EXPECT_EQ(text.detail.find(".vt-"), std::string::npos) << c.name;
    }
}

// Here the complaint comes from the check of a finished result, not from the tool's log. An
// English problem is matched by its wording, whatever its numbers, and gets a fixed Chinese
// phrase; a problem already in Chinese is put after the common opening as it stands.
TEST(FailureText, ARefusedResultSaysWhatWasWrongWithIt) {
    // There are no work paths to replace, so the detail can be compared with the problem
    // unchanged.
    const JobFiles files{{"/v/clip.mp4"}, "/v/clip.mkv", {}};
    struct Check {
        // The row that starts with "clip_000.mp4: " shows that a piece's name in front does not
        // keep the problem from being recognised. The two "not whole" rows differ after the colon
        // and must give the same reason.
        std::string problem;
        std::string reason;
    } checks[] = {
        {"the result holds 12 of 20 frames", "结果未通过检查，已删除：结果缺少画面帧"},
        {"the result lost the sound", "结果未通过检查，已删除：结果丢失了声音"},
        {"the result lasts 1 s instead of 9 s", "结果未通过检查，已删除：结果时长不对"},
        {"clip_000.mp4: the result does not decode: h264: no frame!",
         "结果未通过检查，已删除：结果无法正常解码"},
        {"合并结果没有声音", "结果未通过检查，已删除：合并结果没有声音"},
        {"the result is not whole: an index entry of an unknown stream",
         "结果未通过检查，已删除：结果不完整"},
        {"the result is not whole: it holds 48 bytes where the tool wrote 49152",
         "结果未通过检查，已删除：结果不完整"},
    };
    for (const auto& c : checks) {
        FailureText text = explain_check_failure(c.problem, files);
        EXPECT_EQ(text.reason, c.reason) << c.problem;
        // Compares the first byte only. In UTF-8 合 begins with a byte that no ASCII text contains,
        // so this tells the one Chinese row from the others. A new Chinese problem starting with
        // another character may need a different test here, and an empty problem must not be
        // added, as front() needs at least one character.
        bool english = c.problem.front() != "合"[0];
        // A Chinese problem already stands in full in the reason, so its detail is left empty; an
        // English one is kept there word for word, with the numbers that the reason drops.
        EXPECT_EQ(text.detail, english ? c.problem : "") << c.problem;
        // fail() is given the text alone, so the text itself has to carry the kind that marks it
        // as a failed check.
        EXPECT_EQ(fail(text).kind, FailureKind::check_failed) << c.problem;
    }
}

// An argument counts as an input because it follows -i, and as the output because it is last.
// "overlay" is neither: it follows -filter_complex. The inputs keep the order of the command line.
TEST(FailureText, JobFilesAreTheInputsAndTheLastArgument) {
    JobFiles files = job_files_of({"-hide_banner", "-y", "-i", "/v/a.mp4", "-i", "/v/logo.png",
                                   "-filter_complex", "overlay", "/v/a_加图片水印.mp4"});
    EXPECT_EQ(files.inputs, (std::vector<std::string>{"/v/a.mp4", "/v/logo.png"}));
    EXPECT_EQ(files.output, "/v/a_加图片水印.mp4");
}

// A folder or file the program itself could not use reads as the tool's own
// failure on that path would.
TEST(FailureText, APathThatFailedBeforeTheToolRanReadsAsTheToolsOwn) {
    // The failing path /out is not listed here itself; it is the folder of the output. That makes
    // "Permission denied" read as 没有权限写入 and not as the 没有权限读取 that an input gets.
    const JobFiles files{{"/v/clip.mp4"}, "/out/clip.mkv", {}};
    struct Check {
        std::string path;
        std::string error;
        std::string reason;
        // Path and error joined by a colon and a space, the form in which the tool reports a path.
        std::string detail;
    } checks[] = {
        {"/out", "Permission denied", "没有权限写入：/out", "/out: Permission denied"},
        {"/out", "No space left on device", "磁盘空间不足", "/out: No space left on device"},
    };
    for (const auto& c : checks) {
        FailureText text = explain_path_failure(c.path, c.error, files);
        // Both rows share one path, so the error is what tells them apart in a failure message.
        EXPECT_EQ(text.reason, c.reason) << c.error;
        EXPECT_EQ(text.detail, c.detail) << c.error;
    }
}
