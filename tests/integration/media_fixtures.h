// Media made on the spot with ffmpeg's lavfi sources, scripted stand-in tools
// and log capture, for the integration tests.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "platform/process.h"
#include "test_support.h"

// Writes a small test-pattern video of the given length (silent unless asked).
inline void make_clip(const std::filesystem::path& path, const std::string& seconds,
                      const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {
        "-hide_banner", "-loglevel", "error", "-y",
        "-f",           "lavfi",     "-i",    "testsrc=size=64x48:rate=50:duration=" + seconds};
    args.insert(args.end(), extra.begin(), extra.end());
    if (std::find(extra.begin(), extra.end(), "-c:v") == extra.end()) {
        for (const char* arg : {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"})
            args.push_back(arg);
    }
    args.push_back(path.string());
    CapturedRun run = run_captured("ffmpeg", args);
    ASSERT_EQ(run.exit_status, 0) << "making " << path << ": " << run.err;
}

// A test pattern with a steady tone, in H.264 and AAC, 25 pictures a second
// and a key frame every `gop` of them.
inline void make_sounding_clip(const std::filesystem::path& path, const std::string& size,
                               int seconds, int gop) {
    const std::string length = std::to_string(seconds);
    CapturedRun run = run_captured(
        "ffmpeg", {"-hide_banner", "-loglevel",
                   "error",        "-y",
                   "-f",           "lavfi",
                   "-i",           "testsrc=size=" + size + ":rate=25:duration=" + length,
                   "-f",           "lavfi",
                   "-i",           "sine=frequency=440:duration=" + length,
                   "-c:v",         "libx264",
                   "-preset",      "ultrafast",
                   "-g",           std::to_string(gop),
                   "-pix_fmt",     "yuv420p",
                   "-c:a",         "aac",
                   "-shortest",    path.string()});
    ASSERT_EQ(run.exit_status, 0) << "making " << path << ": " << run.err;
}

// The local date as the merge names its results: YYYYMMDD, as date(1) tells it.
inline std::string today() {
    CapturedRun run = run_captured("date", {"+%Y%m%d"});
    std::string text = run.out;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// A picture of the given size.
inline void make_picture(const std::filesystem::path& path, int width, int height) {
    CapturedRun run = run_captured(
        "ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                   "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height),
                   "-frames:v", "1", path.string()});
    ASSERT_EQ(run.exit_status, 0) << "making " << path << ": " << run.err;
}

// An executable bash script standing in for the tool.
inline std::string make_fake_tool(const std::filesystem::path& path, const std::string& body) {
    write_text(path, "#!/bin/bash\n" + body);
    chmod(path.c_str(), 0755);
    return path.string();
}

// The records of the "AddSelectFile" events of one intake, in the order they
// came. Records come in pieces, none of them empty, each after the first
// marked "more"; only an intake without any record sends one empty list.
inline nlohmann::ordered_json added_records(const RecordingSink& sink) {
    auto lists = sink.message_args("AddSelectFile");
    EXPECT_FALSE(lists.empty());
    auto marks = sink.message_data("AddSelectFile");
    for (size_t i = 0; i < marks.size(); ++i) EXPECT_EQ(marks[i], i == 0 ? "" : "more");
    auto records = nlohmann::ordered_json::array();
    for (const auto& list : lists) {
        auto piece = nlohmann::ordered_json::parse(list);
        EXPECT_TRUE(!piece.empty() || lists.size() == 1) << "an empty piece among others";
        for (auto& record : piece) records.push_back(std::move(record));
    }
    return records;
}

// Pids and names of this process's children, from the process table.
inline std::vector<std::pair<pid_t, std::string>> children_of(pid_t parent) {
    std::vector<std::pair<pid_t, std::string>> found;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    while (dirent* entry = readdir(proc.get())) {
        std::string stat = read_text(std::filesystem::path("/proc") / entry->d_name / "stat");
        size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent)
            found.emplace_back(std::stoi(entry->d_name), stat.substr(open + 1, close - open - 1));
    }
    return found;
}

inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// How many tool processes this test process has started and not yet ended.
inline size_t tool_children() {
    size_t count = 0;
    for (const auto& [pid, name] : children_of(getpid()))
        if (name == "ffmpeg") ++count;
    return count;
}

template <typename Condition>
inline bool wait_for(Condition condition,
                     std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Files shaped like users' own, a few seconds of small frames each.

// A film in MKV: H.264, a Chinese sound track (default, titled) and an
// English one, an SRT subtitle (Chinese) and an ASS one (English, forced),
// three chapters with titles, a title tag and a font attached. `more` are
// further output options (a key frame interval, more tags).
inline void make_film_mkv(const std::filesystem::path& path,
                          const std::vector<std::string>& more = {}) {
    const std::filesystem::path folder = path.parent_path();
    write_text(
        folder / "film.srt",
        "1\n00:00:00,000 --> 00:00:01,000\n你好\n\n2\n00:00:01,000 --> 00:00:02,000\n世界\n");
    write_text(
        folder / "film.ass",
        "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize, "
        "PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
        "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
        "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\nStyle: "
        "Default,Arial,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,"
        "0\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, "
        "Effect, Text\nDialogue: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,,Hello\n");
    std::string chapters = ";FFMETADATA1\ntitle=Film Title\n";
    for (int k = 0; k < 3; ++k)
        chapters += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + std::to_string(k * 1000) +
                    "\nEND=" + std::to_string(k * 1000 + 1000) + "\ntitle=第" +
                    std::to_string(k + 1) + "章\n";
    write_text(folder / "film.chapters", chapters);
    write_text(folder / "font.ttf", std::string(512, 'f'));
    std::vector<std::string> args = {"-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-y",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc=size=64x48:rate=25:duration=3",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "sine=frequency=440:duration=3",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "sine=frequency=660:duration=3",
                                     "-i",
                                     (folder / "film.srt").string(),
                                     "-i",
                                     (folder / "film.ass").string(),
                                     "-i",
                                     (folder / "film.chapters").string(),
                                     "-map",
                                     "0",
                                     "-map",
                                     "1",
                                     "-map",
                                     "2",
                                     "-map",
                                     "3",
                                     "-map",
                                     "4",
                                     "-map_metadata",
                                     "5",
                                     "-map_chapters",
                                     "5",
                                     "-c:v",
                                     "libx264",
                                     "-preset",
                                     "ultrafast",
                                     "-pix_fmt",
                                     "yuv420p",
                                     "-c:a",
                                     "aac",
                                     "-c:s:0",
                                     "srt",
                                     "-c:s:1",
                                     "ass",
                                     "-metadata:s:a:0",
                                     "language=chi",
                                     "-metadata:s:a:0",
                                     "title=国语",
                                     "-metadata:s:a:1",
                                     "language=eng",
                                     "-metadata:s:a:1",
                                     "title=English",
                                     "-metadata:s:s:0",
                                     "language=chi",
                                     "-metadata:s:s:1",
                                     "language=eng",
                                     "-disposition:a:0",
                                     "default",
                                     "-disposition:a:1",
                                     "0",
                                     "-disposition:s:1",
                                     "forced",
                                     "-attach",
                                     (folder / "font.ttf").string(),
                                     "-metadata:s:t",
                                     "mimetype=application/x-truetype-font"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(path.string());
    CapturedRun run = run_captured("ffmpeg", args);
    ASSERT_EQ(run.exit_status, 0) << "making " << path << ": " << run.err;
}

// A phone's clip: a picture stored landscape (64x48) and shown portrait
// (display matrix of -90 degrees), a creation time and an English mov_text
// subtitle. This tool sets the matrix from the "rotate" tag of a stream copy.
// `encoding` adds options of the picture's encoder ("-g", "25": a key frame
// each second).
inline void make_phone_mp4(const std::filesystem::path& path,
                           const std::vector<std::string>& encoding = {}) {
    const std::filesystem::path folder = path.parent_path();
    const std::filesystem::path upright = folder / "phone-unturned.mp4";
    write_text(folder / "phone.srt", "1\n00:00:00,000 --> 00:00:01,000\nHi\n");
    std::vector<std::string> args = {"-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-y",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc=size=64x48:rate=25:duration=2",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "sine=frequency=440:duration=2",
                                     "-i",
                                     (folder / "phone.srt").string(),
                                     "-map",
                                     "0",
                                     "-map",
                                     "1",
                                     "-map",
                                     "2",
                                     "-c:v",
                                     "libx264",
                                     "-preset",
                                     "ultrafast",
                                     "-pix_fmt",
                                     "yuv420p",
                                     "-c:a",
                                     "aac",
                                     "-c:s",
                                     "mov_text",
                                     "-metadata:s:s:0",
                                     "language=eng",
                                     "-metadata",
                                     "creation_time=2024-05-01T10:00:00Z",
                                     upright.string()};
    // The encoder's options go before the output's name.
    args.insert(args.end() - 1, encoding.begin(), encoding.end());
    CapturedRun made = run_captured("ffmpeg", args);
    ASSERT_EQ(made.exit_status, 0) << "making " << upright << ": " << made.err;
    CapturedRun turned =
        run_captured("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-i", upright.string(),
                                "-map", "0", "-c", "copy", "-map_metadata", "0", "-metadata:s:v:0",
                                "rotate=-90", path.string()});
    ASSERT_EQ(turned.exit_status, 0) << "making " << path << ": " << turned.err;
    std::filesystem::remove(upright);
}

// A song in MP3 with its cover picture (PNG) and a title.
inline void make_song_mp3(const std::filesystem::path& path) {
    const std::filesystem::path cover = path.parent_path() / "cover.png";
    make_picture(cover, 32, 32);
    CapturedRun run = run_captured("ffmpeg", {"-hide_banner",
                                              "-loglevel",
                                              "error",
                                              "-y",
                                              "-f",
                                              "lavfi",
                                              "-i",
                                              "sine=frequency=440:duration=3",
                                              "-i",
                                              cover.string(),
                                              "-map",
                                              "0",
                                              "-map",
                                              "1",
                                              "-c:a",
                                              "libmp3lame",
                                              "-c:v",
                                              "png",
                                              "-disposition:v:0",
                                              "attached_pic",
                                              "-metadata",
                                              "title=Song",
                                              path.string()});
    ASSERT_EQ(run.exit_status, 0) << "making " << path << ": " << run.err;
    std::filesystem::remove(cover);
}

// A clip whose picture (50 frames a second) flashes white and whose sound
// beeps (1 kHz) together for a tenth of a second from 0.48 s, black and
// silent otherwise: the two events show where picture and sound of the clip
// sit in a result. The sound may last longer or shorter than the picture, as
// a camera's often does; a clip whose `sound_seconds` is 0 has no sound.
inline void make_flash_clip(const std::filesystem::path& path, double seconds, double sound_seconds,
                            int sample_rate = 48000) {
    const std::string window = "between(t,0.48,0.58)";
    std::vector<std::string> args = {
        "-hide_banner",
        "-loglevel",
        "error",
        "-y",
        "-f",
        "lavfi",
        "-i",
        "color=black:size=64x48:rate=50:duration=" + std::to_string(seconds) +
            ",drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='" + window + "'"};
    if (sound_seconds > 0)
        args.insert(args.end(), {"-f", "lavfi", "-i",
                                 "aevalsrc='if(" + window +
                                     ",sin(2*PI*1000*t),0)':s=" + std::to_string(sample_rate) +
                                     ":d=" + std::to_string(sound_seconds)});
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    if (sound_seconds > 0) args.insert(args.end(), {"-c:a", "aac"});
    args.push_back(path.string());
    CapturedRun run = run_captured("ffmpeg", args);
    ASSERT_EQ(run.exit_status, 0) << "making " << path << ": " << run.err;
}

// Where the flashes begin in a file's picture, by the pictures' times, and
// the beeps in its first sound track as a player hears it: the decoded
// samples one after another from the track's start (a player does not
// skip or stretch sound to its packets' times).
struct FlashesAndBeeps {
    std::vector<double> flashes;
    std::vector<double> beeps;
};
inline FlashesAndBeeps flashes_and_beeps(const std::string& path) {
    FlashesAndBeeps found;
    CapturedRun picture =
        run_captured("ffmpeg", {"-hide_banner", "-i", path, "-map", "0:v:0", "-vf",
                                "blackdetect=d=0.01:pix_th=0.5", "-f", "null", "-"});
    EXPECT_EQ(picture.exit_status, 0) << picture.err;
    const std::string key = "black_end:";
    for (size_t at = picture.err.find(key); at != std::string::npos;
         at = picture.err.find(key, at + 1))
        found.flashes.push_back(std::stod(picture.err.substr(at + key.size())));
    CapturedRun sound =
        run_captured("ffmpeg", {"-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1", "-ar",
                                "48000", "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    EXPECT_EQ(sound.exit_status, 0) << sound.err;
    // The sound track's own start on the file's time line.
    CapturedRun start =
        run_captured("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                 "stream=start_time", "-of", "csv=p=0", path});
    double offset = start.out.empty() ? 0 : std::stod(start.out);
    size_t quiet = 0;
    for (size_t at = 0; at + 1 < sound.out.size(); at += 2) {
        int16_t sample = static_cast<int16_t>(static_cast<uint8_t>(sound.out[at]) |
                                              (static_cast<uint8_t>(sound.out[at + 1]) << 8));
        if (std::abs(sample) > 3000) {
            // A beep begins after a fifth of a second of silence.
            if (quiet >= 9600) found.beeps.push_back(offset + static_cast<double>(at / 2) / 48000);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return found;
}

// A broadcast recording in MPEG-2 TS: pictures at 25 a second with a key
// frame each second, two B-frames between references and a tone in MP2.
// Its groups are open (the B-frames after a key frame lean on the group
// before), except where a new recording begins: it is made of `runs`
// recordings of `seconds` each, joined as they are.
inline void make_broadcast_ts(const std::filesystem::path& path, int runs, int seconds) {
    const std::filesystem::path folder = path.parent_path();
    std::string list;
    for (int k = 0; k < runs; ++k) {
        const std::filesystem::path run_path = folder / ("run" + std::to_string(k) + ".ts");
        CapturedRun made = run_captured(
            "ffmpeg", {"-hide_banner",
                       "-loglevel",
                       "error",
                       "-y",
                       "-f",
                       "lavfi",
                       "-i",
                       "testsrc=size=64x48:rate=25:duration=" + std::to_string(seconds),
                       "-f",
                       "lavfi",
                       "-i",
                       "sine=duration=" + std::to_string(seconds),
                       "-c:v",
                       "mpeg2video",
                       "-g",
                       "25",
                       "-bf",
                       "2",
                       "-c:a",
                       "mp2",
                       run_path.string()});
        ASSERT_EQ(made.exit_status, 0) << "making " << run_path << ": " << made.err;
        list += "file '" + run_path.filename().string() + "'\n";
    }
    write_text(folder / "runs.txt", list);
    CapturedRun joined = run_captured(
        "ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "concat", "-i",
                   (folder / "runs.txt").string(), "-map", "0", "-c", "copy", path.string()});
    ASSERT_EQ(joined.exit_status, 0) << "making " << path << ": " << joined.err;
    for (int k = 0; k < runs; ++k)
        std::filesystem::remove(folder / ("run" + std::to_string(k) + ".ts"));
    std::filesystem::remove(folder / "runs.txt");
}

// A clip that shows and sounds its own time: for 8 seconds at 25 pictures a
// second, the picture's brightness steps once a second (grey level 16 + 28
// × the second) and so does a tone's pitch (400 + 200 × the second Hz), so
// that any moment of a cut tells from which second of the source its picture
// and its sound come. The kinds are files of real sorts: "mp4" (H.264 with
// B-frames, key frames every 2 s; AAC), "ts" (the same in MPEG-TS, its
// clock starting at 10 s), "mpg" (MPEG-2 in a DVD program stream, closed
// groups of 12, noise keeping each picture big enough for a timestamp of
// its own; MP2) and "wmv" (WMV2, groups of 12; WMA2).
inline constexpr double kClockSeconds = 8;
inline void make_clock_clip(const std::filesystem::path& path, const std::string& kind) {
    std::string picture = "color=c=black:s=96x64:r=25:d=8,geq=lum='16+floor(T)*28':cb=128:cr=128";
    if (kind == "mpg") picture += ",noise=alls=12:allf=t";
    std::vector<std::string> args = {
        "-hide_banner", "-loglevel", "error",
        "-y",           "-f",        "lavfi",
        "-i",           picture,     "-f",
        "lavfi",        "-i",        "aevalsrc='0.5*sin(2*PI*(400+200*floor(t))*t)':s=44100:d=8"};
    const std::vector<std::string> h264 = {
        "-c:v", "libx264", "-preset",     "veryfast", "-pix_fmt",      "yuv420p",
        "-g",   "50",      "-keyint_min", "50",       "-sc_threshold", "0",
        "-bf",  "2",       "-c:a",        "aac"};
    if (kind == "mp4") args.insert(args.end(), h264.begin(), h264.end());
    if (kind == "ts") {
        args.insert(args.end(), h264.begin(), h264.end());
        args.insert(args.end(), {"-output_ts_offset", "10"});
    }
    if (kind == "mpg")
        args.insert(args.end(),
                    {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-flags", "+cgop",
                     "-sc_threshold", "1000000000", "-q:v", "2", "-c:a", "mp2", "-f", "vob"});
    if (kind == "wmv")
        args.insert(args.end(), {"-c:v", "wmv2", "-g", "12", "-b:v", "500k", "-c:a", "wmav2"});
    args.push_back(path.string());
    CapturedRun run = run_captured("ffmpeg", args);
    ASSERT_EQ(run.exit_status, 0) << "making " << path << ": " << run.err;
}
