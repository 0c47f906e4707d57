// The containers' own indexes, read natively, against what the real tool
// counts by demuxing every packet; and files cut short, which the index
// tells apart from whole ones.
#include "media/run/container_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "media/probe/probe_parsers.h"
#include "media_fixtures.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace fs = std::filesystem;

namespace {

// Packets per stream and each stream's end in seconds, as the tool counts
// them when it reads the file through ("-count_packets").
struct Counted {
    std::vector<int64_t> packets;
};

Counted counted_by_the_tool(const fs::path& path) {
    CapturedRun run =
        run_captured("ffprobe", {"-v", "error", "-count_packets", "-show_entries",
                                 "stream=nb_read_packets", "-of", "csv=p=0", path.string()});
    Counted counted;
    for (const auto& line : split_lines(run.out))
        if (!line.empty()) counted.packets.push_back(std::stoll(std::string(line)));
    return counted;
}

class ContainerIndexTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        media = new TempDir;
        // Two seconds, a key frame every half second, with sound and (for
        // the formats that hold one) a subtitle.
        make_sounding_clip(media->path() / "clip.mp4", "96x64", 2, 12);
    }
    static void TearDownTestSuite() { delete media; }
    static TempDir* media;

    fs::path made(const std::string& name, const std::vector<std::string>& options) {
        fs::path path = out.path() / name;
        std::vector<std::string> args = {"-hide_banner", "-loglevel",
                                         "error",        "-y",
                                         "-i",           (media->path() / "clip.mp4").string()};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(path.string());
        CapturedRun run = run_captured("ffmpeg", args);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        return path;
    }
    TempDir out;
};
TempDir* ContainerIndexTest::media = nullptr;

const struct IndexedFormat {
    const char* name;
    std::vector<std::string> options;
    std::vector<StreamKind> kinds;
} kIndexed[] = {
    {"a.mp4", {"-c", "copy"}, {StreamKind::video, StreamKind::audio}},
    {"a.mov", {"-c", "copy"}, {StreamKind::video, StreamKind::audio}},
    {"a.m4a", {"-vn", "-c", "copy"}, {StreamKind::audio}},
    {"a.mkv", {"-c", "copy"}, {StreamKind::video, StreamKind::audio}},
    {"a.webm",
     {"-c:v", "libvpx", "-deadline", "realtime", "-c:a", "libopus"},
     {StreamKind::video, StreamKind::audio}},
    {"a.avi", {"-c", "copy"}, {StreamKind::video, StreamKind::audio}},
};

}  // namespace

TEST_F(ContainerIndexTest, CountsEveryPacketOfEveryTrackAsTheToolDoes) {
    for (const auto& format : kIndexed) {
        SCOPED_TRACE(format.name);
        const fs::path path = made(format.name, format.options);
        ASSERT_TRUE(has_container_index(path.string()));
        auto index = read_container_index(path.string());
        ASSERT_TRUE(index.ok()) << index.error();
        const Counted counted = counted_by_the_tool(path);
        ASSERT_EQ(index->tracks.size(), format.kinds.size());
        ASSERT_EQ(counted.packets.size(), format.kinds.size());
        for (size_t k = 0; k < format.kinds.size(); ++k) {
            EXPECT_EQ(index->tracks[k].kind, format.kinds[k]) << k;
            EXPECT_EQ(index->tracks[k].packets, counted.packets[k]) << k;
            // Two seconds of either, give or take a packet.
            EXPECT_NEAR(index->tracks[k].end_seconds, 2.0, 0.1) << k;
        }
        if (format.kinds[0] == StreamKind::video) EXPECT_EQ(index->tracks[0].packets, 50);
    }
}

TEST_F(ContainerIndexTest, AFileCutShortIsNotWhole) {
    for (const auto& format : kIndexed) {
        SCOPED_TRACE(format.name);
        const fs::path path = made(format.name, format.options);
        const std::string whole = read_text(path);
        // Cut in its middle, and cut by a few bytes at its end.
        for (size_t kept : {whole.size() / 2, whole.size() - 7}) {
            SCOPED_TRACE(kept);
            write_text(path, whole.substr(0, kept));
            auto index = read_container_index(path.string());
            ASSERT_FALSE(index.ok());
            EXPECT_THAT(index.error(), StartsWith("the result is not whole: "));
        }
    }
}

TEST_F(ContainerIndexTest, FormsItDoesNotReadAreToldApart) {
    const fs::path fragmented =
        made("f.mp4", {"-c", "copy", "-movflags", "frag_keyframe+empty_moov"});
    auto index = read_container_index(fragmented.string());
    ASSERT_FALSE(index.ok());
    EXPECT_THAT(index.error(), StartsWith(kIndexNotRead));
    for (const char* name : {"a.ts", "a.flv", "a.mp3", "a.gif"}) {
        EXPECT_FALSE(has_container_index(name)) << name;
        EXPECT_THAT(read_container_index((out.path() / name).string()).error(),
                    StartsWith(kIndexNotRead));
    }
}
