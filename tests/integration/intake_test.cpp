/*
 * Sends intake commands (dropped paths, the file, folder and output folder dialogs) through
 * api_gateway and checks what reaches the page. The direct reply to an intake command stays empty;
 * the records are read back from the events that the fixture's RecordingSink kept, which works
 * because the command has finished its intake when it returns. Expected values come from a second
 * route, such as Mp4FileData::create on one file alone, describe_media, or separate ffmpeg runs.
 * The basic clips are made once and shared by the fixture's tests, so a test that rewrites or
 * damages a file does so in a folder of its own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "app/codec.h"
#include "gateway/api_gateway.h"
#include "media/probe/Mp4FileData.h"
#include "media/probe/describe.h"
#include "media/probe/file_stamp.h"
#include "media/probe/images.h"
#include "media/run/ffmpeg.h"
#include "media_fixtures.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace fs = std::filesystem;

namespace {

// Intake commands give this same reply whether files were taken, refused or the dialog was
// cancelled, so a test has to look at the sink to learn the outcome.
const std::string empty_reply = R"({"code":0,"message":"success","data":null})";

// Takes ordered_json because it keeps the keys in the order they were written; plain
// nlohmann::json sorts them by name, and a check of field order would then prove nothing.
std::vector<std::string> keys_of(const nlohmann::ordered_json& record) {
    std::vector<std::string> keys;
    for (auto it = record.begin(); it != record.end(); ++it) keys.push_back(it.key());
    return keys;
}

// Keeps order and duplicates, so the result can be compared directly with the dropped list. Each
// record must have a string under "filepath": reading a missing key of a const object with
// operator[] is not allowed.
std::vector<std::string> paths_of(const nlohmann::ordered_json& records) {
    std::vector<std::string> paths;
    for (const auto& record : records) paths.push_back(record["filepath"]);
    return paths;
}

}  // namespace

// GoogleTest builds a new object of this class for each test, so events and dialog answers do not
// carry over; only the static media folder is shared.
class IntakeTest : public ::testing::Test {
  protected:
    // Making clips runs the encoder, so it is done once for the suite. notes.png holds text under
    // a picture's suffix, which lets tests tell a decision made by name from one made by content.
    static void SetUpTestSuite() {
        media = new TempDir;
        make_clip(at("clip one.mp4"), "3");
        make_clip(at("short.mp4"), "0.5");
        make_picture(at("pic.png"), 40, 30);
        make_picture(at("photo.JPG"), 40, 30);
        write_text(at("notes.png"), "not a picture");
    }
    static void TearDownTestSuite() { delete media; }
    // Only joins the name to the folder and does not look at the disk, so tests use it for names
    // that do not exist too, such as missing.mp4.
    static std::string at(const std::string& name) { return (media->path() / name).string(); }
    static TempDir* media;

    // The gateway takes its arguments as text: the path list travels as a JSON array in the first
    // argument and the second stays empty.
    std::string drop(const std::vector<std::string>& paths) {
        return api_gateway(env, "drop_files", nlohmann::json(paths).dump(), "");
    }

    // Stands first so that the test's config home is in place before env is built and stays until
    // env is gone.
    TempConfigHome home;
    RecordingSink sink;
    ScriptedDialogs dialogs;
    // Built from the two members above it. Members are initialised in the order they are declared
    // and destroyed in reverse, so env must stay below sink and dialogs.
    GatewayEnv env{sink, dialogs};
};
// Null until SetUpTestSuite has run; at() dereferences it, so it cannot be used to initialise
// other statics.
TempDir* IntakeTest::media = nullptr;

TEST_F(IntakeTest, VideoRecordHasEveryFieldInOrder) {
    EXPECT_EQ(drop({at("clip one.mp4")}), empty_reply);
    auto records = added_records(sink);
    ASSERT_EQ(records.size(), 1u);
    const auto& record = records[0];
    // ElementsAre fixes the number of keys as well as their order, so a field that is added,
    // dropped or moved fails here.
    EXPECT_THAT(keys_of(record), ElementsAre("id", "filename", "filepath", "thumb", "size", "width",
                                             "height", "duration", "format", "is_media", "facts"));
    // The id is a hash of the path text, not of the content: the same path dropped twice gives the
    // same id, and a copy elsewhere gives another.
    EXPECT_EQ(record["id"], md5_upper_hex(at("clip one.mp4")));
    EXPECT_EQ(record["filename"], "clip one.mp4");
    EXPECT_EQ(record["filepath"], at("clip one.mp4"));
    // Looks at the start of the still only; its brightness and its exact bytes are compared in
    // later tests.
    EXPECT_THAT(record["thumb"].get<std::string>(), StartsWith("data:image/jpeg;base64,/9j/"));
    EXPECT_EQ(record["size"], fs::file_size(at("clip one.mp4")));
    EXPECT_EQ(record["width"], 64);
    EXPECT_EQ(record["height"], 48);
    EXPECT_EQ(record["duration"], 3);
    EXPECT_EQ(record["format"], "mp4");
    EXPECT_EQ(record["is_media"], true);
}

TEST_F(IntakeTest, PictureRecordsReadTheHeaderOrGiveZero) {
    // Has to start before the drop, since the text looked for below is printed while the files are
    // being read.
    capture_diagnostics();
    drop({at("pic.png"), at("notes.png")});
    EXPECT_THAT(captured_diagnostics(), HasSubstr("  - Err       : "));
    auto records = added_records(sink);
    ASSERT_EQ(records.size(), 2u);
    // Rows stand in the order of the drop, because the loop pairs row i with record i. The 0 by 0
    // row is the text file: a header that cannot be read costs the size, not the record.
    struct Expected {
        std::string name;
        int width;
        int height;
    } expected[] = {{"pic.png", 40, 30}, {"notes.png", 0, 0}};
    for (size_t i = 0; i < 2; ++i) {
        const auto& record = records[i];
        EXPECT_EQ(record["filepath"], at(expected[i].name));
        // For a picture the thumb is the path of the file itself, where a video carries its still
        // as a data URI.
        EXPECT_EQ(record["thumb"], at(expected[i].name));
        EXPECT_EQ(record["size"], fs::file_size(at(expected[i].name)));
        EXPECT_EQ(record["width"], expected[i].width);
        EXPECT_EQ(record["height"], expected[i].height);
        EXPECT_EQ(record["duration"], 0);
        // Holds for notes.png too, although it contains text, so the format follows the suffix and
        // not the content.
        EXPECT_EQ(record["format"], "png");
        EXPECT_EQ(record["is_media"], false);
    }
}

TEST_F(IntakeTest, KeepsTheOrderAndLogsEveryPathWithoutARecord) {
    LogCapture log;
    // Rejected: a folder, a missing file, and a JPEG whose upper-case suffix
    // makes it count as a (one-frame) video. A video under one second is taken.
    drop({at("clip one.mp4"), media->path().string(), at("missing.mp4"), at("pic.png"),
          at("short.mp4"), at("photo.JPG"), at("clip one.mp4")});
    // The clip stands first and last in the drop and is listed twice: intake keeps duplicates and
    // leaves the others in their places.
    EXPECT_THAT(paths_of(added_records(sink)), ElementsAre(at("clip one.mp4"), at("pic.png"),
                                                           at("short.mp4"), at("clip one.mp4")));
    std::string lines = log.text();
    size_t count = 0;
    // Counts occurrences by searching again from one past the last hit. Seven paths went in and
    // four came out as records, so three log lines are due.
    for (size_t at = lines.find("[info] 文件不符合要求: "); at != std::string::npos;
         at = lines.find("[info] 文件不符合要求: ", at + 1))
        ++count;
    EXPECT_EQ(count, 3u) << lines;
    // The page is told which files were left out, and why, in one warning.
    auto warnings = sink.message_args("warning");
    // One warning covers all refused files, however many there are. The assertion also guards the
    // reads of warnings[0] below.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], HasSubstr("有 3 个文件无法读取，未添加："));
    // The page is given the reason and the bare file name, not the full path.
    EXPECT_THAT(warnings[0], HasSubstr("文件不存在或无法读取：missing.mp4"));
    EXPECT_THAT(warnings[0], Not(HasSubstr("short.mp4")));
    EXPECT_THAT(warnings[0], HasSubstr("photo.JPG"));
}

// The mean luma (0 to 255) of a record's still, as the tool measures it.
double still_brightness(const std::string& thumb, const fs::path& folder) {
    // A still that has another prefix, does not decode or gives no measurement ends as -1, which
    // is below any real brightness and so fails the caller's "greater than" check.
    const std::string head = "data:image/jpeg;base64,";
    if (!thumb.starts_with(head)) return -1;
    auto jpeg = base64_decode(thumb.substr(head.size()));
    if (!jpeg) return -1;
    std::string file = (folder / "still.jpg").string();
    write_text(file, *jpeg);
    // The metadata filter prints its values to the log, which goes to stderr, so the log level
    // must not be lowered here. The null output makes ffmpeg decode the picture without writing a
    // file.
    CapturedRun run = run_captured(
        "ffmpeg", {"-hide_banner", "-i", file, "-vf",
                   "signalstats,metadata=print:key=lavfi.signalstats.YAVG", "-f", "null", "-"});
    // "YAVG=" is five characters long, so the number starts at at + 5; stod stops at the first
    // character that does not belong to it. From "YAVG=52.5" it reads 52.5.
    size_t at = run.err.find("YAVG=");
    return at == std::string::npos ? -1 : std::stod(run.err.substr(at + 5));
}

TEST_F(IntakeTest, ShortAndFadingVideosAreListedWithAStillThatShowsThePicture) {
    TempDir folder;
    auto in = [&](const char* name) { return (folder.path() / name).string(); };
    // Fading in from black over two seconds, its only key frame the first.
    make_clip(in("fade.mp4"), "4",
              {"-vf", "fade=in:0:100", "-c:v", "libx264", "-preset", "ultrafast", "-g", "1000"});
    // The same fade in Matroska. With -g 1000 the next regular key frame would lie far past the
    // end of the clip, so the only key frame is the black first picture, and a still taken from it
    // would be too dark.
    make_clip(in("fade.mkv"), "4",
              {"-vf", "fade=in:0:100", "-c:v", "libx264", "-preset", "ultrafast", "-g", "1000"});
    make_clip(in("blink.mp4"), "0.3");
    const std::vector<std::string> paths = {in("fade.mp4"), in("blink.mp4"), in("fade.mkv")};
    drop(paths);
    auto records = added_records(sink);
    // Stops the test on a mismatch, because the loop below uses one index for both records and
    // paths.
    ASSERT_EQ(paths_of(records), paths);
    EXPECT_TRUE(sink.message_args("warning").empty());
    // Durations are whole seconds, so 0.3 s becomes 0. The clip must still be listed, and without
    // a warning.
    EXPECT_EQ(records[1]["duration"], 0);
    // Taken in together or each alone, the records are the same.
    for (size_t k = 0; k < paths.size(); ++k) {
        auto alone = Mp4FileData::create(installed_tool(), paths[k]);
        ASSERT_TRUE(alone) << paths[k] << ": " << alone.error();
        EXPECT_EQ(alone->to_json(), records[k]) << paths[k];
    }
    // The limit of 40 lies well below a normal picture and above a black one; a still that could
    // not be measured comes back as -1 and fails too.
    for (const auto& record : records)
        EXPECT_GT(still_brightness(record["thumb"], folder.path()), 40) << record["filepath"];
}

TEST_F(IntakeTest, DamagedFilesAreToldByNameAndWhy) {
    TempDir folder;
    std::string truncated = (folder.path() / "cut short.mp4").string();
    std::string clip = read_text(at("clip one.mp4"));
    // Cut by bytes rather than by time: the file exists and opens, but is no whole video any more.
    // That is a different reason from the one given for a missing file.
    write_text(truncated, clip.substr(0, clip.size() / 2));
    std::string garbage = (folder.path() / "garbage.mp4").string();
    write_text(garbage, std::string(5000, '\x5a'));
    drop({truncated, at("clip one.mp4"), garbage});
    EXPECT_THAT(paths_of(added_records(sink)), ElementsAre(at("clip one.mp4")));
    // Compares the whole list, so there is one warning, the files appear in drop order, and the
    // good clip that stood between them is not named.
    EXPECT_EQ(
        sink.message_args("warning"),
        std::vector<std::string>{
            "有 2 个文件无法读取，未添加：文件已损坏：cut short.mp4；文件已损坏：garbage.mp4"});
}

TEST_F(IntakeTest, ManyFilesGiveTheRecordsOfFilesTakenOneByOne) {
    // Shared tool runs must not change any record, whatever else is in the drop:
    // a file without video, an unreadable one, a short one, one with audio and
    // colour details, one with two video streams, duplicates.
    TempDir more;
    auto in = [&](const char* name) { return (more.path() / name).string(); };
    make_clip(in("tagged.mkv"), "2",
              {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-colorspace",
               "bt709", "-color_range", "tv"});
    // The options add a second input of 96 by 64, and the two -map options keep both pictures in
    // the file. Its record must come out the same in a shared run and alone.
    make_clip(in("two streams.mkv"), "2",
              {"-f", "lavfi", "-i", "testsrc=size=96x64:duration=2", "-map", "0", "-map", "1"});
    // Made directly with ffmpeg because its sole input is sound. The file is valid but has no
    // video stream, and it gets no record.
    CapturedRun sound = run_captured("ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi",
                                                "-i", "sine=duration=2", in("song.mkv")});
    ASSERT_EQ(sound.exit_status, 0) << sound.err;
    // Twelve paths, three of which give no record (song.mkv, photo.JPG and missing.mp4), so nine
    // are left. Good and bad files alternate, so a result shifted by one place would show.
    std::vector<std::string> paths = {at("clip one.mp4"), in("tagged.mkv"),  at("short.mp4"),
                                      in("song.mkv"),     at("notes.png"),   in("two streams.mkv"),
                                      at("clip one.mp4"), at("photo.JPG"),   at("pic.png"),
                                      in("tagged.mkv"),   at("missing.mp4"), at("clip one.mp4")};
    capture_diagnostics();
    drop(paths);
    // Filled in path order and skipping failures, just as the drop is expected to do. Equality of
    // ordered_json includes the order of the keys.
    nlohmann::ordered_json one_by_one = nlohmann::ordered_json::array();
    for (const auto& path : paths) {
        auto record = Mp4FileData::create(installed_tool(), path);
        if (record) one_by_one.push_back(record->to_json());
    }
    captured_diagnostics();
    auto together = added_records(sink);
    // The expected paths are spelled out before the two routes are compared, since two lists that
    // were wrong in the same way would still be equal.
    EXPECT_EQ(paths_of(together),
              (std::vector<std::string>{at("clip one.mp4"), in("tagged.mkv"), at("short.mp4"),
                                        at("notes.png"), in("two streams.mkv"), at("clip one.mp4"),
                                        at("pic.png"), in("tagged.mkv"), at("clip one.mp4")}));
    EXPECT_EQ(together, one_by_one);
}

TEST_F(IntakeTest, FactsReadByTheIntakeAnswerTheNextDescriptionUntilTheFileChanges) {
    // Containers read from a sought key frame and from the start, and codecs
    // whose details a decoder fills in.
    TempDir more;
    auto in = [&](const char* name) { return (more.path() / name).string(); };
    const std::vector<std::string> sound = {"-f", "lavfi", "-i", "sine=duration=2"};
    // Takes the list by value and puts the sound input in front, because an input must come before
    // the output's codec options. {"-c:a", "aac"} becomes {"-f", "lavfi", "-i", "sine=duration=2",
    // "-c:a", "aac"}.
    auto with_sound = [&](std::vector<std::string> codecs) {
        codecs.insert(codecs.begin(), sound.begin(), sound.end());
        return codecs;
    };
    make_clip(in("a.mp4"), "2", with_sound({"-c:a", "aac"}));
    make_clip(in("b.mkv"), "2",
              with_sound({"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv422p",
                          "-colorspace", "bt709", "-c:a", "libopus"}));
    make_clip(in("c.mov"), "2", with_sound({"-c:v", "mpeg4", "-c:a", "pcm_s16le"}));
    make_clip(in("d.ts"), "2", with_sound({"-c:v", "mpeg2video", "-c:a", "mp2"}));
    // The one file without a sound track, so that facts with no audio part are compared as well.
    make_clip(in("e.avi"), "2", {"-c:v", "mjpeg"});
    make_clip(in("f.webm"), "2", with_sound({"-c:v", "libvpx-vp9", "-c:a", "libopus"}));
    std::vector<std::string> paths = {in("a.mp4"), in("b.mkv"), in("c.mov"),
                                      in("d.ts"),  in("e.avi"), in("f.webm")};
    // Read by the tool as copies elsewhere: a description is remembered too,
    // and what is asked next must come from the intake.
    TempDir copies;
    std::vector<std::string> copied;
    for (const auto& path : paths) {
        copied.push_back((copies.path() / fs::path(path).filename()).string());
        fs::copy_file(path, copied.back());
    }
    // Entry k describes copied[k] and therefore paths[k]; the loops below rely on the shared
    // index.
    auto read_by_the_tool = describe_media(installed_tool(), copied);

    drop(paths);
    auto records = added_records(sink);
    ASSERT_EQ(records.size(), paths.size());
    // Each record brings the facts, with the stamp a job is planned under.
    for (size_t k = 0; k < paths.size(); ++k) {
        ASSERT_TRUE(read_by_the_tool[k]) << paths[k] << ": " << read_by_the_tool[k].error();
        // A copy, not a reference, because the stamp is erased from it before the comparison.
        auto sent = records[k]["facts"];
        ASSERT_TRUE(sent.is_object()) << paths[k];
        EXPECT_EQ(sent["stamp"], stamp_text(*stamp_of(paths[k]))) << paths[k];
        // The description made from the copy has no stamp in its JSON, so the stamp is checked by
        // itself and removed before the rest is compared.
        sent.erase("stamp");
        EXPECT_EQ(sent, to_json(*read_by_the_tool[k])) << paths[k];
    }
    // A tool that cannot start answers nothing itself.
    Tool absent{(more.path() / "no-tool").string(), more.path().string(), nullptr};
    // Since this tool cannot run, a success for a path can only come from what the drop
    // remembered.
    auto remembered = describe_media(absent, paths);
    for (size_t k = 0; k < paths.size(); ++k) {
        ASSERT_TRUE(read_by_the_tool[k]) << paths[k] << ": " << read_by_the_tool[k].error();
        ASSERT_TRUE(remembered[k]) << paths[k] << ": " << remembered[k].error();
        EXPECT_EQ(to_json(*remembered[k]), to_json(*read_by_the_tool[k])) << paths[k];
    }

    // Written again, as another video: read again.
    make_clip(in("a.mp4"), "3", {"-s", "32x24"});
    // Failure is the wanted answer here: the file has changed, so the remembered facts must not be
    // given out, and this tool cannot read new ones.
    EXPECT_FALSE(describe_media(absent, {in("a.mp4")})[0]);
    auto again = describe_media(installed_tool(), {in("a.mp4")});
    ASSERT_TRUE(again[0]) << again[0].error();
    EXPECT_EQ(again[0]->video->width, 32);
    EXPECT_FALSE(again[0]->audio);
}

TEST_F(IntakeTest, StillsShowTheLastKeyFrameUpToOneSecond) {
    // The still of a record is the last key frame at or before one second,
    // made at most 640 pixels wide and high; a file without one up to then
    // shows the first picture from one second on. Key frames far before it,
    // just before it, at it or shown just after it, containers read through a
    // key-frame index or not, a late start, a transport stream named like an
    // MP4 file, and one cut between key frames.
    TempDir clips;
    // The options follow the shared encoder settings. At 25 frames a second, -g 7 puts key frames
    // 0.28 s apart, the last one up to one second at 0.84 s; -g 25 puts one exactly at 1 s, and -g
    // 26 puts it at 1.04 s, just too late.
    struct Clip {
        std::string name;
        std::vector<std::string> options;
        bool cut = false;  // copied from 0.2 s on, the first key frame past one second
    } table[] = {
        {"one key frame.mp4", {"-g", "250"}},
        {"key frames close.mp4", {"-g", "7", "-bf", "2"}},
        {"key frames close.mkv", {"-g", "7", "-bf", "2"}},
        {"key frame at one second.mp4", {"-g", "25"}},
        {"key frame at one second.mkv", {"-g", "25", "-bf", "2"}},
        {"key frame shown after one second.mp4", {"-g", "26", "-bf", "2"}},
        {"late start.mov", {"-g", "7", "-output_ts_offset", "0.3"}},
        {"transport.ts", {"-g", "7"}},
        {"transport named mp4.mp4", {"-g", "7", "-f", "mpegts"}},
        {"cut between key frames.ts", {"-g", "40", "-f", "mpegts"}, true},
    };
    // Fits the picture into a box of at most 640 by 640, never enlarges it, and keeps both sides
    // even. For 800 by 450 the box is 640 by 450, and keeping the aspect ratio gives 640 by 360.
    const std::string small =
        "scale=w='min(640,iw)':h='min(640,ih)':force_original_aspect_ratio=decrease:"
        "force_divisible_by=2";
    std::vector<std::string> paths;
    std::map<std::string, std::string> expected;
    for (const auto& clip : table) {
        std::string path = (clips.path() / clip.name).string();
        // A cut clip is first encoded whole under a second name; path itself is then written by
        // the copy run below.
        std::string made_path = clip.cut ? path + ".whole.ts" : path;
        std::vector<std::string> args = {
            "-hide_banner", "-loglevel", "error",   "-y",
            "-f",           "lavfi",     "-i",      "testsrc=size=800x450:rate=25:duration=3",
            "-c:v",         "libx264",   "-preset", "ultrafast",
            "-pix_fmt",     "yuv420p"};
        args.insert(args.end(), clip.options.begin(), clip.options.end());
        args.push_back(made_path);
        CapturedRun made = run_captured("ffmpeg", args);
        ASSERT_EQ(made.exit_status, 0) << clip.name << ": " << made.err;
        if (clip.cut) {
            // Without -copyinkf a stream copy drops the pictures before the first key frame it
            // meets. With -g 40 the second key frame lies at 1.6 s, so after 0.2 s are cut away it
            // is found about 1.4 s in.
            CapturedRun cut = run_captured(
                "ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-i", made_path, "-ss",
                           "0.2", "-c", "copy", "-copyinkf", "-f", "mpegts", path});
            ASSERT_EQ(cut.exit_status, 0) << clip.name << ": " << cut.err;
        }
        // Every picture decoded: the key frames up to one second counted, then
        // the last of them alone written; or "-ss" on the output for the first
        // picture from one second on.
        const std::string key_frames = "select='eq(key,1)*lte(t,1)'";
        std::string still = (clips.path() / (clip.name + ".jpg")).string();
        std::vector<std::string> reference = {"-hide_banner", "-y", "-i", path};
        if (clip.cut) {
            reference.insert(reference.end(), {"-ss", "00:00:01", "-vf", small});
        } else {
            // showinfo logs one line for each picture that the select filter lets through, so the
            // number of " iskey:1 " marks is the number of key frames up to one second.
            CapturedRun counted = run_captured(
                "ffmpeg",
                {"-hide_banner", "-i", path, "-vf", key_frames + ",showinfo", "-f", "null", "-"});
            size_t count = 0;
            for (size_t at = counted.err.find(" iskey:1 "); at != std::string::npos;
                 at = counted.err.find(" iskey:1 ", at + 1))
                ++count;
            ASSERT_GT(count, 0u) << clip.name << ": " << counted.err;
            // The second select numbers the pictures it receives from 0, so the last has index
            // count - 1. With -g 7 the key frames at 0, 0.28, 0.56 and 0.84 s give a count of 4,
            // and n = 3 is picked.
            reference.insert(
                reference.end(),
                {"-vf", key_frames + ",select='eq(n," + std::to_string(count - 1) + ")'," + small});
        }
        reference.insert(reference.end(), {"-vframes", "1", still});
        CapturedRun taken = run_captured("ffmpeg", reference);
        // Checks for the file and not the exit status, as ffmpeg can end without an error when no
        // picture has passed the filter.
        ASSERT_TRUE(fs::exists(still)) << clip.name << ": " << taken.err;
        ImageSize size = get_image_dimensions(still);
        EXPECT_EQ(size.width, 640);
        EXPECT_EQ(size.height, 360);
        // The comparison is on the exact bytes of the JPEG, so a record's still must match the
        // reference in scaling and encoding, not just show the same picture.
        expected[path] = "data:image/jpeg;base64," + base64_encode(read_text(still));
        // Several of each, so that they share runs whatever the number of cores.
        for (int copy = 0; copy < 3; ++copy) paths.push_back(path);
    }
    drop(paths);
    auto records = added_records(sink);
    ASSERT_EQ(paths_of(records), paths);
    // The paths were asserted equal just above, so each lookup in expected finds a stored entry
    // and does not add an empty one.
    for (const auto& record : records)
        EXPECT_EQ(record["thumb"], expected[record["filepath"]]) << record["filepath"];
    // One by one, the same pictures.
    for (const auto& clip : table) {
        std::string path = (clips.path() / clip.name).string();
        auto record = Mp4FileData::create(installed_tool(), path);
        ASSERT_TRUE(record) << clip.name << ": " << record.error();
        EXPECT_EQ(record->thumb, expected[path]) << clip.name;
    }
}

TEST_F(IntakeTest, StillsAreMadeInWorkFoldersThatGoWithTheIntake) {
    // The process id in the name keeps the folders of other processes in the same temporary
    // directory out of the count.
    std::string lead = ".vt-" + std::to_string(getpid()) + "-";
    auto own_still_folders = [&] {
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
            std::string name = entry.path().filename().string();
            if (name.rfind(lead, 0) == 0 && entry.path().extension() == ".stills") ++count;
        }
        return count;
    };
    // The count before serves as the baseline, so the test asks that nothing is added and does not
    // depend on the number being zero.
    size_t before = own_still_folders();
    // One file alone and a batch: both ways of making stills.
    drop({at("clip one.mp4")});
    EXPECT_EQ(added_records(sink).size(), 1u);
    // A sink and an env of its own keep the batch's five records apart from the single one above.
    RecordingSink batch_sink;
    GatewayEnv batch_env{batch_sink, dialogs};
    api_gateway(batch_env, "drop_files",
                nlohmann::json({at("clip one.mp4"), at("clip one.mp4"), at("clip one.mp4"),
                                at("clip one.mp4"), at("clip one.mp4")})
                    .dump(),
                "");
    auto records = added_records(batch_sink);
    ASSERT_EQ(records.size(), 5u);
    for (const auto& record : records)
        EXPECT_THAT(record["thumb"].get<std::string>(), StartsWith("data:image/jpeg;base64,"));
    EXPECT_EQ(own_still_folders(), before);
}

TEST_F(IntakeTest, NothingValidStillSendsAnEmptyList) {
    LogCapture log;
    drop({at("missing.mp4")});
    // A drop that yields nothing still sends the list message, with an empty array.
    EXPECT_THAT(sink.message_args("AddSelectFile"), ElementsAre("[]"));
    EXPECT_THAT(log.text(), HasSubstr("[info] 文件不符合要求: No such file or directory"));
}

TEST_F(IntakeTest, FolderCommandTakesVideoFilesDirectlyInTheFolder) {
    TempDir folder;
    // The capital suffix is the point: a.MP4 holds a good video but is not taken, and neither is
    // c/d.mp4, which lies one folder down.
    fs::copy_file(at("clip one.mp4"), folder.path() / "a.MP4");
    fs::copy_file(at("clip one.mp4"), folder.path() / "b.mp4");
    fs::create_directory(folder.path() / "c");
    fs::copy_file(at("clip one.mp4"), folder.path() / "c" / "d.mp4");
    TempDir songs;
    write_text(songs.path() / "song.mp3", "x");

    // One answer is used for each call, in this order: a folder with videos, a folder without any,
    // and a cancelled dialog.
    dialogs.folder_answers = {folder.path().string(), songs.path().string(), std::nullopt};
    EXPECT_EQ(api_gateway(env, "selectlocationfilefolder", "", ""), empty_reply);
    EXPECT_EQ(api_gateway(env, "selectlocationfilefolder", "", ""), empty_reply);
    EXPECT_EQ(api_gateway(env, "selectlocationfilefolder", "", ""), empty_reply);
    auto lists = sink.message_args("AddSelectFile");
    ASSERT_EQ(lists.size(), 2u) << "a cancelled dialog sends nothing";
    EXPECT_THAT(paths_of(nlohmann::ordered_json::parse(lists[0])),
                ElementsAre((folder.path() / "b.mp4").string()));
    EXPECT_EQ(lists[1], "[]");
}

TEST_F(IntakeTest, FileDialogUsesTheFilterOfTheAskedKind) {
    // Two answers for three calls, because the unknown kind "audio" must not open a dialog.
    dialogs.file_answers = {std::vector<std::string>{at("pic.png"), at("clip one.mp4")},
                            std::nullopt};
    EXPECT_EQ(api_gateway(env, "selectlocationfile", "img", ""), empty_reply);
    EXPECT_EQ(api_gateway(env, "selectlocationfile", "video", ""), empty_reply);
    EXPECT_EQ(api_gateway(env, "selectlocationfile", "audio", ""), empty_reply);
    ASSERT_EQ(dialogs.filters_seen.size(), 2u) << "an unknown kind shows no dialog";
    EXPECT_EQ(dialogs.filters_seen[0].name, "图片文件");
    EXPECT_THAT(dialogs.filters_seen[0].extensions,
                ElementsAre("jpg", "jpeg", "png", "gif", "bmp"));
    EXPECT_EQ(dialogs.filters_seen[1].name, "视频文件");
    EXPECT_THAT(dialogs.filters_seen[1].extensions,
                ElementsAre("mp4", "flv", "ts", "mkv", "avi", "mov", "wmv", "webm", "m4v", "3gp",
                            "mpeg", "mpg"));
    auto lists = sink.message_args("AddSelectFile");
    // The cancelled dialog and the unknown kind send no list, not even an empty one.
    ASSERT_EQ(lists.size(), 1u);
    // The filter belongs to the dialog only: a video returned by the picture dialog is taken in
    // like any other file.
    EXPECT_THAT(paths_of(nlohmann::ordered_json::parse(lists[0])),
                ElementsAre(at("pic.png"), at("clip one.mp4")));
}

TEST_F(IntakeTest, SelectDirectoryStoresAnswersAndAnnouncesTheFolder) {
    dialogs.folder_answers = {std::nullopt, "/data/输出"};
    EXPECT_EQ(api_gateway(env, "selectdirectory", "", ""), empty_reply);
    // A cancelled choice sends the page nothing, and the next call then uses the second answer.
    EXPECT_TRUE(sink.events().empty());
    std::string reply = api_gateway(env, "selectdirectory", "", "");
    EXPECT_EQ(decode_obj(reply), "/data/输出");
    EXPECT_THAT(sink.message_args("SelectDirectoryData"), ElementsAre("/data/输出"));
    // Asked through another command, so the choice must have been stored and not merely announced.
    // The name also checks that text outside ASCII survives.
    EXPECT_EQ(decode_obj(api_gateway(env, "getdefaultdirectory", "", "")), "/data/输出");
}

TEST_F(IntakeTest, DropWithoutAPathListTakesNothingIn) {
    EXPECT_EQ(api_gateway(env, "drop_files", "not json", ""), empty_reply);
    // Valid JSON that is not a list is treated like text that is not JSON: no event at all,
    // whereas a list with nothing usable in it sends "[]".
    EXPECT_EQ(api_gateway(env, "drop_files", R"({"a":1})", ""), empty_reply);
    EXPECT_TRUE(sink.events().empty());
}

// A name that is not there is told without a run of the tool: a list of many
// missing names used to cost two runs each (the shared run stopping at it,
// then one of its own) before any job started. The tool here is the real one
// behind a script that counts its runs.
TEST(DescribeMedia, MissingNamesCostNoRunOfTheTool) {
    TempDir dir;
    auto in = [&](const char* name) { return (dir.path() / name).string(); };
    make_clip(in("a.mp4"), "1");
    const std::string runs = in("runs.log");
    // The script adds a line to the log and then execs the real tool with its arguments unchanged,
    // so results are genuine and each start leaves one "run".
    Tool counting{make_fake_tool(dir.path() / "ffmpeg",
                                 "echo run >>'" + runs + "'\nexec '" SYSTEM_FFMPEG "' \"$@\"\n"),
                  dir.path().string(), nullptr};
    // The only real file stands between missing ones, so its result has to land at index 1 and not
    // at the first free place.
    const std::vector<std::string> paths = {in("gone 1.mp4"), in("a.mp4"), in("gone 2.mp4"),
                                            in("no/such/folder/c.mp4")};
    auto facts = describe_media(counting, paths);
    ASSERT_EQ(facts.size(), paths.size());
    ASSERT_TRUE(facts[1]) << facts[1].error();
    EXPECT_EQ(facts[1]->video->width, 64);
    for (size_t k : {0, 2, 3}) {
        ASSERT_FALSE(facts[k]) << paths[k];
        // The error is meant for the page and has the bare name; the detail keeps the full path
        // and the system's reason.
        EXPECT_EQ(facts[k].error(),
                  "文件不存在或无法读取：" + std::filesystem::path(paths[k]).filename().string());
        EXPECT_EQ(facts[k].detail(), paths[k] + ": No such file or directory");
    }
    // An exact match: one run, for a.mp4, and none for the three missing names.
    EXPECT_EQ(read_text(runs), "run\n");
}
