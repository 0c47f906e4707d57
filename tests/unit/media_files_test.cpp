/*
 * Checks path splitting, picture recognition, folder listing and the building of media file
 * records. The path and list-line tests compare plain strings, while the others mostly write small
 * files into a TempDir and pass their paths on. Where a call may print diagnostics, capture starts
 * before it and is read back after it, so the order of those lines matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "media/files/folder_scan.h"
#include "media/files/free_name.h"
#include "media/files/path_parts.h"
#include "media/merge/videos.h"
#include "media/probe/Mp4FileData.h"
#include "media/probe/images.h"
#include "media/probe/media_types.h"
#include "test_support.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

TEST(PathParts, SplitLikeAFileManager) {
    EXPECT_EQ(file_stem_of("/v/my.video.mp4"), "my.video");
    EXPECT_EQ(extension_of("/v/my.video.mp4"), "mp4");
    // A leading dot belongs to the name, so ".ts" is a stem with no extension.
    EXPECT_EQ(extension_of("/v/.ts"), "");
    EXPECT_EQ(file_stem_of("/v/.ts"), ".ts");
    EXPECT_EQ(extension_of("/v.d/clip"), "");
    EXPECT_EQ(file_stem_of("my.dir/video"), "video");
    // Where a new extension goes: after the file's name, never into its folder's.
    struct Case {
        const char* path;
        // Index of the last dot in the file name, or the path's length if there is none: "a.b.c"
        // gives 3, "my.dir/video" gives 12.
        size_t start;
    } cases[] = {
        {"/v/a.mp4", 4},        {"my.dir/video", 12}, {"/v/.hidden", 10},
        {"/v/.hidden.mkv", 10}, {"a.b.c", 3},         {"/x.y/", 5},
    };
    for (const auto& c : cases) EXPECT_EQ(extension_start(c.path), c.start) << c.path;
    EXPECT_EQ(file_name_of("/v/dir/"), "");
    EXPECT_EQ(parent_of("/v/a.mp4"), "/v");
    EXPECT_EQ(join_path("", "a.mp4"), "a.mp4");
    EXPECT_EQ(join_path("/v/", "a.mp4"), "/v/a.mp4");
}

TEST(ConcatListLine, WritesSingleQuotesInTheListsOwnForm) {
    EXPECT_EQ(concat_list_line("/v/a b.mp4"), "file '/v/a b.mp4'\n");
    // A quote inside the name closes the quoted text, adds an escaped quote and opens it again:
    // it'\''s. The C++ literal doubles the backslash.
    EXPECT_EQ(concat_list_line("/v/it's.mp4"), "file '/v/it'\\''s.mp4'\n");
}

TEST(IsImageFile, ComparesSuffixesCaseSensitively) {
    // A bare ".png" counts as a picture because the test looks at the suffix, while "png" without
    // a dot does not.
    for (const char* path : {"a.png", "/x/a.jpg", "a.jpeg", "a.gif", "a.bmp", ".png"})
        EXPECT_TRUE(is_image_file(path)) << path;
    for (const char* path : {"photo.JPG", "a.PNG", "a.webp", "a.png.txt", "png"})
        EXPECT_FALSE(is_image_file(path)) << path;
    // The picture dialog offers exactly what is then treated as a picture.
    for (const std::string& extension : image_extensions())
        EXPECT_TRUE(is_image_file("a." + extension)) << extension;
}

TEST(GetImageDimensions, ReportsAnUnreadableHeaderAndGivesZero) {
    TempDir dir;
    // The name passes as a picture, so the failure has to come from the content.
    write_text(dir.path() / "notes.png", "just some text");
    capture_diagnostics();
    ImageSize size = get_image_dimensions((dir.path() / "notes.png").string());
    std::string printed = captured_diagnostics();
    EXPECT_EQ(size.width, 0);
    EXPECT_EQ(size.height, 0);
    EXPECT_THAT(printed, ::testing::StartsWith("  - Err       : "));
}

TEST(GetImageDimensions, ReadsABitmapHeader) {
    // A 3x2 24-bit BMP: file header, info header, two padded rows.
    std::string bmp = "BM";
    // Writes the low byte first by shifting, so the bytes come out the same on a host of either
    // byte order.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto u16 = [&](uint16_t v) {
        bmp += static_cast<char>(v & 0xFF), bmp += static_cast<char>(v >> 8);
    };
    // The comma operator runs these calls from left to right, which keeps the header fields in
    // order. A row of 3 pixels takes 9 bytes, padded to 12, so two rows take 24.
    u32(54 + 24), u32(0), u32(54), u32(40), u32(3), u32(2), u16(1), u16(24), u32(0), u32(24),
        u32(2835), u32(2835), u32(0), u32(0);
    bmp += std::string(24, '\x7f');
    TempDir dir;
    write_text(dir.path() / "p.bmp", bmp);
    ImageSize size = get_image_dimensions((dir.path() / "p.bmp").string());
    EXPECT_EQ(size.width, 3);
    EXPECT_EQ(size.height, 2);
}

TEST(ReadMediaFilesInDirectory, KeepsVideoFilesDirectlyInTheFolder) {
    TempDir dir;
    const auto& d = dir.path();
    // "a.MP4" is left out because case counts, and "e.mkv.txt" because the last suffix decides.
    // ".ts" stays, although extension_of finds no extension in it.
    for (const char* name : {"a.MP4", "b.mp4", "song.mp3", ".ts", "e.mkv.txt", "f.webm"})
        write_text(d / name, "x");
    fs::create_directory(d / "c");
    write_text(d / "c" / "d.mp4", "x");
    fs::create_directory(d / "folder.mp4");
    // A link to a real file is listed under the link's own path; one whose target is missing is
    // dropped.
    fs::create_symlink(d / "b.mp4", d / "link.mkv");
    fs::create_symlink(d / "missing.mp4", d / "dangling.mp4");
    write_text(d / std::string("bad\xff.mp4"), "x");

    auto found = read_media_files_in_directory(d.string());
    EXPECT_THAT(found, UnorderedElementsAre((d / "b.mp4").string(), (d / ".ts").string(),
                                            (d / "f.webm").string(), (d / "link.mkv").string()));
    // A missing folder gives an empty list, not an error.
    EXPECT_TRUE(read_media_files_in_directory((d / "no-such-folder").string()).empty());
}

TEST(ReadMediaFilesInDirectory, ListsEpisodesInNaturalOrder) {
    TempDir dir;
    // Created out of order, so the listing's own order cannot pass by chance.
    for (const char* name :
         {"第10集.mp4", "03.mp4", "第2集.mp4", "05.mp4", "01.mp4", "第1集.mp4", "04.mp4", "02.mp4"})
        write_text(dir.path() / name, "x");
    std::vector<std::string> names;
    // Runs of digits compare as numbers: byte order would put 第10集 before 第2集.
    for (const auto& path : read_media_files_in_directory(dir.path().string()))
        names.push_back(fs::path(path).filename().string());
    EXPECT_THAT(names, ElementsAre("01.mp4", "02.mp4", "03.mp4", "04.mp4", "05.mp4", "第1集.mp4",
                                   "第2集.mp4", "第10集.mp4"));
}

TEST(Mp4FileDataJson, KeepsTheRecordsKeyOrder) {
    Mp4FileData record{"ID", "a.mp4", "/v/a.mp4", "data:x", 12, 160, 120, 9, "mp4", true};
    // Comparing the dumped text makes key order count; "id" before "filename" would not survive a
    // type that sorts its keys.
    EXPECT_EQ(record.to_json().dump(),
              R"({"id":"ID","filename":"a.mp4","filepath":"/v/a.mp4","thumb":"data:x","size":12,)"
              R"("width":160,"height":120,"duration":9,"format":"mp4","is_media":true})");
}

TEST(Mp4FileDataCreate, MakesPictureRecordsWithoutTheTool) {
    TempDir dir;
    std::string path = (dir.path() / "notes.png").string();
    write_text(path, "not a picture");
    // Nothing exists at this tool path, so a record that needed the tool could not be made.
    const Tool no_tool{(dir.path() / "no-tool").string(), dir.path().string()};
    capture_diagnostics();
    auto record = Mp4FileData::create(no_tool, path);
    captured_diagnostics();
    ASSERT_TRUE(record.ok()) << record.error();
    // The id is the MD5 of the path text, not of the file's content.
    EXPECT_EQ(record->id, md5_upper_hex(path));
    EXPECT_EQ(record->thumb, path);
    EXPECT_EQ(record->size, 13u);
    EXPECT_EQ(record->width, 0);
    EXPECT_EQ(record->duration, 0u);
    EXPECT_EQ(record->format, "png");
    EXPECT_FALSE(record->is_media);

    auto video = Mp4FileData::create(no_tool, path + ".mp4");
    EXPECT_FALSE(video.ok()) << "a missing file fails before any tool run";
    write_text(path + ".mp4", "x");
    // With the file in place, creation gets as far as the tool, and the error is now about
    // starting it.
    video = Mp4FileData::create(no_tool, path + ".mp4");
    ASSERT_FALSE(video.ok());
    EXPECT_THAT(video.error(), ::testing::StartsWith("Failed to execute ffmpeg command"));
}
