#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "gateway/api_gateway.h"
#include "media/ffmpeg.h"
#include "media/media_probe.h"
#include "media_fixtures.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace fs = std::filesystem;

class MergeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        media = new TempDir;
        make_clip(at("a.mp4"), "1");
        make_clip(at("b.mp4"), "1");
        make_clip(at("it's.mp4"), "1");
        make_clip(at("c.mkv"), "1");
        make_clip(at("a.mkv"), "1");
    }
    static void TearDownTestSuite() { delete media; }
    static std::string at(const std::string& name) { return (media->path() / name).string(); }
    static TempDir* media;

    // Sends "merge-video" for the inputs (copied into this test's folder) and
    // returns the reply; stdout is kept for the list lines.
    std::string merge(const std::vector<std::string>& names, const std::string& dir) {
        nlohmann::json request = {{"file", nlohmann::json::array()}, {"dir", dir}};
        for (const auto& name : names) {
            fs::path copy = work.path() / name;
            if (!fs::exists(copy)) fs::copy_file(at(name), copy);
            request["file"].push_back({{"id", "ID-" + name}, {"filepath", copy.string()}});
        }
        testing::internal::CaptureStdout();
        std::string reply = api_gateway(env, "merge-video", request.dump(), "");
        printed = testing::internal::GetCapturedStdout();
        return reply;
    }
    std::string in_work(const std::string& name) { return (work.path() / name).string(); }
    std::string completion() {
        auto progress = sink.message_args("FFmpegProgress");
        return progress.empty() ? "" : progress.back();
    }

    TempDir work;
    TempDir out;
    std::string printed;
    TempConfigHome home;
    RecordingSink sink;
    ScriptedDialogs dialogs;
    GatewayEnv env{sink, dialogs};
};
TempDir* MergeTest::media = nullptr;

TEST_F(MergeTest, SameFormatInputsAreJoinedByStreamCopy) {
    std::string reply = merge({"a.mp4", "b.mp4", "it's.mp4"}, out.path().string());
    EXPECT_EQ(reply, R"({"code":200,"message":"success","data":null})");
    std::string output = (out.path() / ("a_合并_" + today() + ".mp4")).string();
    EXPECT_EQ(completion(), "MergeVideo:::successful," + output);
    for (const char* name : {"a.mp4", "b.mp4"})
        EXPECT_THAT(printed, HasSubstr("Merging video:file '" + in_work(name) + "'\n\n"));
    EXPECT_THAT(printed,
                HasSubstr("Merging video:file '" + work.path().string() + "/it'\\''s.mp4'\n"));
    auto info = get_video_info(installed_tool(), output);
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_GE(info->duration.value_or(0), 2u) << "three one-second inputs";
    EXPECT_THAT(sink.message_args("error"), IsEmpty());
    EXPECT_THAT(names_in(out.path()), ElementsAre("a_合并_" + today() + ".mp4"))
        << "no work folder left";
}

TEST_F(MergeTest, ANameWithALineBreakIsRefusedBeforeAnyListIsWritten) {
    // "x.mp4\nfile '/y.mp4" would read as two entries of the list.
    fs::path odd = work.path() / "x.mp4\nfile 'b.mp4";
    fs::copy_file(at("a.mp4"), odd);
    nlohmann::json request = {
        {"file",
         {{{"id", "1"}, {"filepath", odd.string()}}, {{"id", "2"}, {"filepath", at("b.mp4")}}}},
        {"dir", out.path().string()}};
    std::string reply = api_gateway(env, "merge-video", request.dump(), "");
    EXPECT_EQ(reply, R"({"code":400,"message":"success","data":null})");
    EXPECT_THAT(sink.message_args("error"),
                ElementsAre("合并失败，文件名中不能有换行：" + odd.string()));
    EXPECT_TRUE(fs::is_empty(out.path()));
}

TEST_F(MergeTest, MixedFormatsGoThroughTransportStreamsInAWorkFolderThatGoesWithTheJob) {
    std::string reply = merge({"a.mp4", "c.mkv"}, out.path().string());
    EXPECT_EQ(reply, R"({"code":200,"message":"success","data":null})");
    // Each input's stream copy keeps its stem, in a private folder beside the result.
    const std::string lead =
        "Merging video:file '" + out.path().string() + "/\\.vt-[0-9]+-[a-z0-9]+\\.merge/";
    EXPECT_TRUE(std::regex_search(printed, std::regex(lead + "0/a\\.ts'"))) << printed;
    EXPECT_TRUE(std::regex_search(printed, std::regex(lead + "1/c\\.ts'"))) << printed;
    std::string output = "a_合并_" + today() + ".mp4";
    EXPECT_EQ(completion(), "MergeVideo:::successful," + (out.path() / output).string());
    EXPECT_THAT(names_in(out.path()), ElementsAre(output)) << "no work folder left";
    EXPECT_THAT(names_in(work.path()), ElementsAre("a.mp4", "c.mkv"))
        << "nothing beside the inputs";
}

TEST_F(MergeTest, InputsSharingAStemGetTransportStreamsOfTheirOwn) {
    merge({"a.mp4", "a.mkv"}, out.path().string());
    EXPECT_THAT(sink.message_args("error"), IsEmpty());
    // Two files of one stem: one folder each, so the second never replaces the first.
    const std::string lead =
        "Merging video:file '" + out.path().string() + "/\\.vt-[0-9]+-[a-z0-9]+\\.merge/";
    EXPECT_TRUE(std::regex_search(printed, std::regex(lead + "0/a\\.ts'"))) << printed;
    EXPECT_TRUE(std::regex_search(printed, std::regex(lead + "1/a\\.ts'"))) << printed;
    std::string output = (out.path() / ("a_合并_" + today() + ".mp4")).string();
    EXPECT_EQ(completion(), "MergeVideo:::successful," + output);
    auto info = get_video_info(installed_tool(), output);
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_NEAR(info->duration.value_or(0), 2, 1) << "both inputs, not one twice";
}

TEST_F(MergeTest, ASecondMergeOnTheSameDayGetsAFreeName) {
    std::string first = (out.path() / ("a_合并_" + today() + ".mp4")).string();
    std::string second = (out.path() / ("a_合并_" + today() + " (2).mp4")).string();
    merge({"a.mp4", "b.mp4"}, out.path().string());
    auto size_before = fs::file_size(first);
    merge({"a.mp4", "b.mp4"}, out.path().string());
    auto completions = sink.message_args("FFmpegProgress");
    std::vector<std::string> finals;
    for (const auto& text : completions)
        if (text.find(":::successful,") != std::string::npos) finals.push_back(text);
    EXPECT_THAT(finals, ElementsAre("MergeVideo:::successful," + first,
                                    "MergeVideo:::successful," + second));
    EXPECT_EQ(fs::file_size(first), size_before);
    EXPECT_THAT(sink.message_args("error"), IsEmpty());
}

TEST_F(MergeTest, FailuresReachThePageAsErrorNotices) {
    LogCapture log;
    // An MP4 under a two-letter extension: its intermediate "<stem>.ts" would
    // be one byte longer than a file name may be.
    const std::string long_name = std::string(253, 'b') + ".a";
    fs::copy_file(at("b.mp4"), work.path() / long_name);
    write_text(work.path() / "notes.mp4", "not a video");
    struct Case {
        const char* name;
        std::string reply;
        std::string notice;
    } cases[] = {
        {"undecodable", api_gateway(env, "merge-video", "{\"file\":3}", ""),
         "合并失败，无法解析合并请求"},
        {"no duration", merge({"a.mp4", "notes.mp4"}, out.path().string()),
         "合并失败，无法读取视频时长：" + in_work("notes.mp4")},
        {"conversion", merge({"c.mkv", long_name}, out.path().string()),
         "合并失败，无法转换：" + in_work(long_name)},
        {"no save folder", merge({"a.mp4", "b.mp4"}, out.path().string() + "/missing-folder"),
         "合并失败，无法在保存目录中写入：No such file or directory"},
    };
    auto errors = sink.message_args("error");
    ASSERT_EQ(errors.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(errors[i], cases[i].notice) << cases[i].name;
        EXPECT_EQ(nlohmann::json::parse(cases[i].reply)["code"], 400) << cases[i].name;
    }
    EXPECT_THAT(log.text(), HasSubstr("[info] Error occurred while checking: Failed to convert \"" +
                                      in_work(long_name) + "\" to ts"));
    for (const auto& text : sink.message_args("FFmpegProgress"))
        EXPECT_EQ(text.find("successful"), std::string::npos) << text;
}
