// Exact cuts and splits of the kinds of file people have: TV recordings
// (interlaced MPEG-2 in TS with AC-3), DVD-like MPEG-2 programs, camcorder
// H.264 in M2TS (interlaced), XviD AVIs with B pictures, MP4s of varying
// frame rate, open-group HEVC and H.264, and WMV. Each result decodes
// without a complaint, lasts what was asked to the picture, keeps the
// source's codec and field order, and where the codec's edges can be
// re-encoded most of its pictures are the source's own packets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>

#include "gateway/api_gateway.h"
#include "media/run/ffmpeg.h"
#include "media_fixtures.h"

namespace codec_cuts {
namespace {

namespace fs = std::filesystem;

constexpr int kSeconds = 8;
constexpr double kFrame = 0.04;

struct SourceKind {
    const char* name;
    const char* file;                   // the fixture's name; its extension picks the container
    std::vector<std::string> encoding;  // the tool's output arguments that make it
    bool copies;                        // the middle of a cut is copied, only the edges encoded
    // The least share of a cut's pictures that are the source's own packets.
    double own = 0.4;
};

std::vector<SourceKind> source_kinds() {
    const std::vector<std::string> key_every_second = {"-g", "25"};
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    return {
        // A TV recording's pictures, interlaced MPEG-2 with AC-3.
        {"InterlacedMpeg2WithAc3", "tv.mkv",
         with({"-c:v", "mpeg2video", "-b:v", "1500k", "-bf", "2", "-flags", "+ildct+ilme", "-top",
               "1", "-c:a", "ac3"},
              key_every_second),
         true},
        // A camcorder's pictures, interlaced H.264 with AC-3.
        {"InterlacedH264WithAc3", "camera.mkv",
         with({"-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-flags", "+ildct+ilme",
               "-x264-params", "tff=1", "-c:a", "ac3"},
              key_every_second),
         true},
        {"XvidAviWithBPictures", "xvid.avi",
         with({"-c:v", "mpeg4", "-vtag", "XVID", "-bf", "2", "-q:v", "3", "-c:a", "libmp3lame"},
              key_every_second),
         true},
        {"OpenGroupHevcMkv",
         "hevc.mkv",
         {"-c:v", "libx265", "-preset", "veryfast", "-x265-params",
          "keyint=25:min-keyint=25:open-gop=1:log-level=error", "-c:a", "aac"},
         true},
        // H.264's leading pictures may be references that later pictures
        // name: a copy begins at IDR pictures only, and x264's open groups
        // have none but the first.
        {"OpenGroupH264Mkv",
         "h264.mkv",
         {"-c:v", "libx264", "-preset", "veryfast", "-x264-params",
          "keyint=25:min-keyint=25:open-gop=1", "-c:a", "aac"},
         false},
        // A phone's varying rate: from 3 s to 6 s only every third picture
        // is kept, each shown three times as long, so that a range ending
        // at 5.52 s ends on a long picture (5.40 s to 5.52 s), and so does
        // the split's second piece.
        {"VaryingRateMp4",
         "vfr.mp4",
         {"-vf", "select='not(between(t,3,6)*mod(n,3))'", "-fps_mode", "vfr", "-c:v", "libx264",
          "-preset", "veryfast", "-force_key_frames", "expr:gte(t,n_forced)", "-c:a", "aac"},
         true,
         // Few pictures between the key frames at 3 s and 5 s are copied.
         0.3},
        // Key pictures only: copied whole, nothing encoded.
        {"ProRes", "prores.mov", {"-c:v", "prores_ks", "-c:a", "pcm_s16le"}, true},
        // No encoder of these joins a copy: the cut is encoded whole, in a
        // codec the container holds.
        {"Wmv", "clip.wmv", {"-c:v", "wmv2", "-q:v", "3", "-c:a", "wmav2"}, false},
        {"SorensonFlv", "clip.flv", {"-c:v", "flv", "-c:a", "libmp3lame", "-ar", "44100"}, false},
    };
}

void make_source(const fs::path& path, const SourceKind& kind) {
    std::vector<std::string> args = {
        "-hide_banner",
        "-loglevel",
        "error",
        "-y",
        "-f",
        "lavfi",
        "-i",
        "testsrc2=size=192x144:rate=25:duration=" + std::to_string(kSeconds),
        "-f",
        "lavfi",
        "-i",
        "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(kSeconds)};
    args.insert(args.end(), kind.encoding.begin(), kind.encoding.end());
    args.insert(args.end(), {"-t", std::to_string(kSeconds), path.string()});
    CapturedRun run = run_captured("ffmpeg", args);
    ASSERT_EQ(run.exit_status, 0) << run.err;
}

// What the tool says while decoding the whole file: nothing for a clean one.
std::string decoding_complaints(const std::string& path) {
    CapturedRun run = run_captured(
        "ffmpeg", {"-hide_banner", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
    return run.exit_status == 0 ? run.err : "exit " + std::to_string(run.exit_status) + run.err;
}

// The shown times of the decoded pictures, in seconds; a picture the tool
// gives no time follows the one before it.
std::vector<double> picture_times(const std::string& path) {
    CapturedRun run =
        run_captured("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                 "frame=best_effort_timestamp_time", "-of", "csv=p=0", path});
    std::vector<double> times;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        if (line == "N/A")  // AVI's last picture, flushed out of the decoder
            times.push_back(times.empty() ? 0 : times.back() + kFrame);
        else if (!line.empty())
            times.push_back(std::stod(line));
    return times;
}

std::string stream_field(const std::string& path, const std::string& field) {
    CapturedRun run =
        run_captured("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                 "stream=" + field, "-of", "csv=p=0", path});
    std::string value = run.out.substr(0, run.out.find_first_of(",\n"));
    return value;
}

// The check sums of the picture's packets, as the tool lists them copied.
// H.264 and HEVC packets are summed without their access unit delimiters,
// which the pieces' transport stream adds.
std::vector<std::string> packet_sums(const std::string& path, const std::string& codec) {
    std::vector<std::string> args = {"-hide_banner", "-nostdin", "-i", path,
                                     "-map",         "0:v:0",    "-c", "copy"};
    if (codec == "h264") args.insert(args.end(), {"-bsf:v", "filter_units=remove_types=9"});
    if (codec == "hevc") args.insert(args.end(), {"-bsf:v", "filter_units=remove_types=35"});
    args.insert(args.end(), {"-f", "framecrc", "-"});
    CapturedRun run = run_captured("ffmpeg", args);
    std::vector<std::string> sums;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
        if (fields.size() >= 6) sums.push_back(fields[4] + fields[5]);
    }
    return sums;
}

// The share of a result's picture packets that are packets of the source.
double share_of_own_packets(const std::string& result, const std::string& source) {
    const std::string codec = stream_field(source, "codec_name");
    auto own = packet_sums(source, codec);
    std::set<std::string> known(own.begin(), own.end());
    auto made = packet_sums(result, codec);
    if (made.empty()) return 0;
    size_t found = 0;
    for (const auto& sum : made) found += known.count(sum);
    return static_cast<double>(found) / static_cast<double>(made.size());
}

void PrintTo(const SourceKind& kind, std::ostream* out) {
    *out << kind.name;
}

}  // namespace

class CutCodecs : public ::testing::TestWithParam<SourceKind> {
  protected:
    static void SetUpTestSuite() {
        media = new TempDir;
        for (const auto& kind : source_kinds()) make_source(media->path() / kind.file, kind);
    }
    static void TearDownTestSuite() { delete media; }
    static TempDir* media;

    std::string source() const { return (media->path() / GetParam().file).string(); }
    std::string extension() const { return fs::path(GetParam().file).extension().string(); }

    nlohmann::json call(const std::string& name, const std::string& id, const nlohmann::json& job) {
        testing::internal::CaptureStdout();
        std::string reply = api_gateway(env, name, id, job.dump());
        testing::internal::GetCapturedStdout();
        return nlohmann::json::parse(reply);
    }

    std::string errors() {
        std::string all;
        for (const auto& error : sink.message_args("error")) all += error + "\n";
        return all;
    }

    TempDir out;
    TempConfigHome home;
    RecordingSink sink;
    ScriptedDialogs dialogs;
    GatewayEnv env{sink, dialogs};
};
TempDir* CutCodecs::media = nullptr;

TEST_P(CutCodecs, AnExactCutDecodesCleanlyAndLastsTheAskedLength) {
    const SourceKind& kind = GetParam();
    const double start = 2.04, end = 5.52;
    nlohmann::json asked = {{"start", start}, {"end", end}, {"mode", "exact"}};
    auto plan = decode_payload(api_gateway(env, "cut_plan", source(), asked.dump()))["obj"];
    ASSERT_TRUE(plan.is_object()) << plan;
    EXPECT_EQ(plan["whole_encode"], !kind.copies) << plan;

    const std::string output = (out.path() / ("cut" + extension())).string();
    call("cut_video", "C",
         {{"filepath", source()},
          {"start", start},
          {"end", end},
          {"mode", "exact"},
          {"output", output}});
    ASSERT_EQ(errors(), "");
    ASSERT_TRUE(fs::exists(output));
    EXPECT_EQ(decoding_complaints(output), "");
    // The source's own pictures in the range, counted by decoding it.
    std::vector<double> in_range;
    auto source_times = picture_times(source());
    ASSERT_FALSE(source_times.empty());
    for (double t : source_times)
        if (t - source_times.front() >= start - kFrame / 2 &&
            t - source_times.front() < end - kFrame / 2)
            in_range.push_back(t);
    auto times = picture_times(output);
    ASSERT_EQ(times.size(), in_range.size());
    // Every picture of the range, the last one where it was (a varying
    // rate's last picture may last longer than the others).
    EXPECT_NEAR(times.back() - times.front(), in_range.back() - in_range.front(), kFrame / 2);
    EXPECT_NEAR(in_range.back() - in_range.front() + kFrame, end - start, 3 * kFrame);
    EXPECT_NEAR(plan["length"].get<double>(), end - start, 2 * kFrame);
    // A cut encoded whole may take another codec the container holds.
    if (kind.copies)
        EXPECT_EQ(stream_field(output, "codec_name"), stream_field(source(), "codec_name"));
    const std::string fields = stream_field(source(), "field_order");
    if (fields == "tt" || fields == "bb" || fields == "tb" || fields == "bt")
        EXPECT_EQ(stream_field(output, "field_order"), fields) << "interlaced stays interlaced";
    if (kind.copies) EXPECT_GT(share_of_own_packets(output, source()), kind.own);
}

TEST_P(CutCodecs, AnExactSplitGivesWholePiecesThatDecodeCleanly) {
    const SourceKind& kind = GetParam();
    const std::string pattern = (out.path() / ("piece_%3d" + extension())).string();
    call("split_video", "S", {{"filepath", source()}, {"sec", "3"}, {"output", pattern}});
    ASSERT_EQ(errors(), "");
    auto names = names_in(out.path());
    ASSERT_EQ(names.size(), 3u) << "pieces of 3, 3 and 2 seconds";
    size_t pictures = 0;
    double own = 0;
    for (const auto& name : names) {
        const std::string piece = (out.path() / name).string();
        EXPECT_EQ(decoding_complaints(piece), "") << name;
        if (kind.copies)
            EXPECT_EQ(stream_field(piece, "codec_name"), stream_field(source(), "codec_name"));
        pictures += picture_times(piece).size();
        own += share_of_own_packets(piece, source()) / 3;
    }
    EXPECT_EQ(pictures, picture_times(source()).size()) << "every picture in one piece";
    if (kind.copies) EXPECT_GT(own, 0.4);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CutCodecs, ::testing::ValuesIn(source_kinds()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace codec_cuts
