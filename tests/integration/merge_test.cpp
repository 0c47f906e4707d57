/*
 * Runs the gateway's "merge-video" and "merge_check" requests against real media files and judges
 * what comes out. Source clips are generated with ffmpeg, a JSON request goes through api_gateway,
 * and the outcome is read from the reply, the messages gathered in sink, the files left in the
 * folders and the decoded result. Source clips are shared through one static folder, while inputs
 * copied for a case and the results go to folders that belong to the single test. Helpers between
 * the tests measure tone, picture size, packets and stream lengths, so a result is checked by its
 * content and not just by its name.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <future>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>

#include "gateway/api_gateway.h"
#include "media/files/path_parts.h"
#include "media/probe/describe.h"
#include "media/probe/media_probe.h"
#include "media/run/ffmpeg.h"
#include "media_fixtures.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace fs = std::filesystem;

// Fixture with two lifetimes: media lasts for the whole suite and caches generated clips, while
// work, out, sink and env are new for each test. That is why a test can compare the full listing
// of out with the one result it expects.
class MergeTest : public ::testing::Test {
  protected:
    // at() dereferences media, so it may be called only between this set-up and the matching
    // delete in TearDownTestSuite.
    static void SetUpTestSuite() { media = new TempDir; }
    static void TearDownTestSuite() { delete media; }
    // The clip of that name, made on first use: each test runs in a process
    // of its own, so it makes only the clips it uses.
    static std::string at(const std::string& name) {
        fs::path path = media->path() / name;
        // The file's existence is the whole cache: a second request for the same name returns the
        // same path without encoding again.
        if (fs::exists(path)) return path.string();
        // Extra arguments that add a second input to the clip: a two-second 660 Hz sine at the
        // given sample rate, encoded as AAC. tone_frequency later looks for that 660.
        auto tone = [](const char* rate) -> std::vector<std::string> {
            return {"-f",   "lavfi",
                    "-i",   std::string("sine=frequency=660:duration=2:sample_rate=") + rate,
                    "-c:a", "aac"};
        };
        // The name selects the recipe. A name without one, such as a.mp4 or c.mkv, falls to the
        // last branch and becomes a one-second clip with no extra arguments.
        if (name == "tone44k.mp4")
            make_clip(path, "2", tone("44100"));
        else if (name == "tone48k.mp4")
            make_clip(path, "2", tone("48000"));
        else if (name == "tone48k small.mp4") {
            // Starts from the 48 kHz tone and adds a smaller picture, so beside tone44k.mp4 this
            // clip differs in both sound rate and picture size.
            auto args = tone("48000");
            args.insert(args.end(), {"-vf", "scale=32:24"});
            make_clip(path, "2", args);
        } else if (name == "tone48k.m4a")
            make_clip(path, "1", {"-f", "lavfi", "-i", "sine=duration=1", "-map", "1:a"});
        else if (name == "wide.mp4")
            make_clip(path, "1", {"-vf", "scale=1280:720"});
        else if (name == "small.mp4")
            make_clip(path, "1", {"-vf", "scale=320:180"});
        else if (name == "long small.mp4")  // its conversion to 1280x720 takes seconds
            make_clip(path, "60", {"-vf", "scale=320:180"});
        else
            make_clip(path, "1");
        return path.string();
    }
    static TempDir* media;

    // Sends "merge-video" for the inputs (copied into this test's folder) and
    // returns the reply; stdout is kept for the list lines.
    std::string merge(const std::vector<std::string>& names, const std::string& dir) {
        // The order of names is the order of joining, and the first one also gives the result its
        // name.
        nlohmann::json request = {{"file", nlohmann::json::array()}, {"dir", dir}};
        for (const auto& name : names) {
            fs::path copy = work.path() / name;
            // A file already in work is kept. Tests rely on this to merge files they made
            // themselves, such as notes.mp4 or film.mkv, for which at() would make an ordinary
            // clip, and to merge the same names twice.
            if (!fs::exists(copy)) fs::copy_file(at(name), copy);
            request["file"].push_back({{"id", "ID-" + name}, {"filepath", copy.string()}});
        }
        // The capture has to surround the gateway call, since the list lines are written while the
        // merge runs.
        capture_diagnostics();
        std::string reply = api_gateway(env, "merge-video", request.dump(), "");
        printed = captured_diagnostics();
        return reply;
    }
    // Builds the path without checking that the file exists, so it also serves for files about to
    // be written.
    std::string in_work(const std::string& name) { return (work.path() / name).string(); }
    // The last progress message, or an empty text if there was none. A finished merge ends with
    // "MergeVideo:::successful,<path>", so comparing this text proves both success and the output
    // path. After several merges in one test it tells of the latest.
    std::string completion() {
        auto progress = sink.message_args("FFmpegProgress");
        return progress.empty() ? "" : progress.back();
    }

    TempDir work;
    TempDir out;
    // What the latest merge() call printed. Tests that call api_gateway directly do not set it.
    std::string printed;
    TempConfigHome home;
    RecordingSink sink;
    ScriptedDialogs dialogs;
    // Built from sink and dialogs. Members are initialised in the order of declaration, so it has
    // to stay below both.
    GatewayEnv env{sink, dialogs};
};
TempDir* MergeTest::media = nullptr;

// Inputs of one format are listed by their own paths, with no intermediate parts. The third name
// holds an apostrophe to check the quoting of list entries.
TEST_F(MergeTest, SameFormatInputsAreJoinedByStreamCopy) {
    std::string reply = merge({"a.mp4", "b.mp4", "it's.mp4"}, out.path().string());
    EXPECT_EQ(nlohmann::json::parse(reply)["code"], 200);
    EXPECT_EQ(decode_obj(reply), "done");
    // The result is named after the first input: its stem, "_合并_", the date and the extension,
    // here a_合并_<today>.mp4.
    std::string output = (out.path() / ("a_合并_" + today() + ".mp4")).string();
    EXPECT_EQ(completion(), "MergeVideo:::successful," + output);
    for (const char* name : {"a.mp4", "b.mp4"})
        EXPECT_THAT(printed, HasSubstr("Merging video:file '" + in_work(name) + "'\n\n"));
    // Inside a quoted list entry an apostrophe is written as '\'' : close the quote, add an
    // escaped apostrophe, open the quote again. So it's.mp4 appears as it'\''s.mp4.
    EXPECT_THAT(printed,
                HasSubstr("Merging video:file '" + work.path().string() + "/it'\\''s.mp4'\n"));
    // The reply and the messages could claim success for a truncated file, so the length is read
    // back from the result. An unknown duration counts as 0 and fails the check.
    auto info = get_video_info(installed_tool(), output);
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_GE(info->duration.value_or(0), 2u) << "three one-second inputs";
    EXPECT_THAT(sink.message_args("error"), IsEmpty());
    EXPECT_THAT(names_in(out.path()), ElementsAre("a_合并_" + today() + ".mp4"))
        << "no work folder left";
}

TEST_F(MergeTest, ANameWithALineBreakIsMergedAsOneInputNeverAsTwoEntriesOfTheList) {
    // Written into the list, "x.mp4\nfile 'b.mp4" would read as two entries:
    // b.mp4 would be joined twice and the result would last three inputs.
    fs::path odd = work.path() / "x.mp4\nfile 'b.mp4";
    // The odd name is one valid file name that contains a line break and an apostrophe. The
    // content is an ordinary a.mp4.
    fs::copy_file(at("a.mp4"), odd);
    nlohmann::json request = {
        {"file",
         {{{"id", "1"}, {"filepath", odd.string()}}, {{"id", "2"}, {"filepath", at("b.mp4")}}}},
        {"dir", out.path().string()}};
    std::string reply = api_gateway(env, "merge-video", request.dump(), "");
    EXPECT_EQ(nlohmann::json::parse(reply)["code"], 200);
    EXPECT_EQ(decode_obj(reply), "done");
    EXPECT_THAT(sink.message_args("error"), IsEmpty());
    // Only the last extension is cut from the first input's name, so the stem is "x.mp4\nfile 'b",
    // and the line break survives into the name of the result.
    const std::string merged = "x.mp4\nfile 'b_合并_" + today() + ".mp4";
    EXPECT_THAT(names_in(out.path()), ElementsAre(merged)) << "no work folder left";
    auto facts = describe_media(installed_tool(), {(out.path() / merged).string()});
    ASSERT_TRUE(facts[0]) << facts[0].error();
    // The expected length is the sum of the measured lengths of the two inputs. The tolerance of
    // 0.1 s is far below the second that an input joined twice would add.
    double inputs = 0;
    for (const auto& input : {odd.string(), at("b.mp4")})
        inputs += describe_media(installed_tool(), {input})[0]->duration.value_or(0);
    EXPECT_NEAR(facts[0]->duration.value_or(0), inputs, 0.1);
}

// Three containers cannot share one list of original files, so each input is first copied into a
// transport stream. The test checks the names of these parts and that their folder is gone
// afterwards.
TEST_F(MergeTest, MixedFormatsGoThroughTransportStreamsInAWorkFolderThatGoesWithTheJob) {
    std::string reply = merge({"a.mp4", "c.mkv", "d.avi"}, out.path().string());
    EXPECT_EQ(nlohmann::json::parse(reply)["code"], 200);
    EXPECT_EQ(decode_obj(reply), "done");
    // Each input's stream copy is a part named by its place, in a private
    // folder beside the result: the concatenation reads one time base only.
    const std::string lead =
        "Merging video:file '" + out.path().string() + "/\\.vt-[0-9]+-[a-z0-9]+\\.merge/";
    // The work folder's name changes from run to run, hence a pattern. For part "1" it matches an
    // entry that ends in ".merge/1.ts'".
    for (const char* part : {"0", "1", "2"})
        EXPECT_TRUE(std::regex_search(printed, std::regex(lead + part + "\\.ts'"))) << printed;
    std::string output = "a_合并_" + today() + ".mp4";
    EXPECT_EQ(completion(), "MergeVideo:::successful," + (out.path() / output).string());
    auto facts = describe_media(installed_tool(), {(out.path() / output).string()});
    // The checks below dereference facts[0], so a result that cannot be read has to end the test
    // here.
    ASSERT_TRUE(facts[0]) << facts[0].error();
    EXPECT_NEAR(facts[0]->duration.value_or(0), 3, 0.1) << "three one-second inputs";
    EXPECT_THAT(names_in(out.path()), ElementsAre(output)) << "no work folder left";
    // The work folder belongs beside the result. Listing the inputs' folder shows that nothing was
    // written there.
    EXPECT_THAT(names_in(work.path()), ElementsAre("a.mp4", "c.mkv", "d.avi"))
        << "nothing beside the inputs";
}

// The inputs a.mp4 and a.mkv share the stem "a". Parts named by position become 0.ts and 1.ts,
// where parts named by stem would collide.
TEST_F(MergeTest, InputsSharingAStemGetPartsOfTheirOwn) {
    merge({"a.mp4", "a.mkv"}, out.path().string());
    EXPECT_THAT(sink.message_args("error"), IsEmpty());
    // Two files of one stem: two parts, so the second never replaces the first.
    const std::string lead =
        "Merging video:file '" + out.path().string() + "/\\.vt-[0-9]+-[a-z0-9]+\\.merge/";
    EXPECT_TRUE(std::regex_search(printed, std::regex(lead + "0\\.ts'"))) << printed;
    EXPECT_TRUE(std::regex_search(printed, std::regex(lead + "1\\.ts'"))) << printed;
    std::string output = (out.path() / ("a_合并_" + today() + ".mp4")).string();
    EXPECT_EQ(completion(), "MergeVideo:::successful," + output);
    auto info = get_video_info(installed_tool(), output);
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_NEAR(info->duration.value_or(0), 2, 1) << "both inputs, not one twice";
}

// A result that already exists is kept, and the next one gets " (2)" before its extension.
TEST_F(MergeTest, ASecondMergeOnTheSameDayGetsAFreeName) {
    std::string first = (out.path() / ("a_合并_" + today() + ".mp4")).string();
    std::string second = (out.path() / ("a_合并_" + today() + " (2).mp4")).string();
    merge({"a.mp4", "b.mp4"}, out.path().string());
    // Taken between the two merges, so that an overwritten first result could show as a changed
    // size.
    auto size_before = fs::file_size(first);
    merge({"a.mp4", "b.mp4"}, out.path().string());
    auto completions = sink.message_args("FFmpegProgress");
    // The sink gathers the messages of both merges, running progress included. Picking out the
    // final ones shows that each merge ended once, in order, with its own path.
    std::vector<std::string> finals;
    for (const auto& text : completions)
        if (text.find(":::successful,") != std::string::npos) finals.push_back(text);
    EXPECT_THAT(finals, ElementsAre("MergeVideo:::successful," + first,
                                    "MergeVideo:::successful," + second));
    EXPECT_EQ(fs::file_size(first), size_before);
    EXPECT_THAT(sink.message_args("error"), IsEmpty());
}

TEST_F(MergeTest, FailuresReachThePageAsErrorNoticesAndLeaveNothing) {
    // Has to be written before the cases run: merge() finds notes.mp4 in work and leaves it, where
    // at() would otherwise supply a valid clip under that name.
    write_text(work.path() / "notes.mp4", "not a video");
    // The requests run while this array is being initialised. Elements of a braced list are
    // evaluated in order, so the n-th error message belongs to the n-th case. A new case must
    // therefore cause exactly one error notice.
    struct Case {
        const char* name;
        std::string reply;
        std::string notice;
    } cases[] = {
        {"undecodable", api_gateway(env, "merge-video", "{\"file\":3}", ""),
         "合并失败，无法解析合并请求"},
        {"unreadable", merge({"a.mp4", "notes.mp4"}, out.path().string()),
         "合并失败，文件已损坏：notes.mp4"},
        {"sound among pictures", merge({"a.mp4", "tone48k.m4a"}, out.path().string()),
         "合并失败，无法合并：tone48k.m4a 没有画面"},
        {"not agreed", merge({"wide.mp4", "small.mp4"}, out.path().string()),
         "合并失败，需要先转换 1 个文件：small.mp4（分辨率不同）。请选择“转换后合并”"},
        {"no save folder", merge({"a.mp4", "b.mp4"}, out.path().string() + "/missing-folder"),
         "合并失败，保存位置不存在：" + out.path().string() + "/missing-folder"},
    };
    auto errors = sink.message_args("error");
    // Stops on a wrong count, since the loop uses one index for both lists.
    ASSERT_EQ(errors.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(errors[i], cases[i].notice) << cases[i].name;
        EXPECT_EQ(nlohmann::json::parse(cases[i].reply)["code"], 400) << cases[i].name;
        // The same text has to arrive twice, as an "error" message and in the reply's "args",
        // beside an "obj" of "failed".
        auto outcome = decode_payload(cases[i].reply);
        EXPECT_EQ(outcome["obj"], "failed") << cases[i].name;
        EXPECT_EQ(outcome["args"], cases[i].notice) << cases[i].name << ": as the event tells it";
    }
    // Progress is allowed in a failed merge, a success message is not.
    for (const auto& text : sink.message_args("FFmpegProgress"))
        EXPECT_EQ(text.find("successful"), std::string::npos) << text;
    EXPECT_THAT(names_in(out.path()), IsEmpty()) << "no work folder, no result";
}

namespace {

// The tone's frequency in a stretch of the file's sound, from the zero
// crossings of its decoded samples.
double tone_frequency(const std::string& path, double from, double seconds) {
    // The position and length stand before -i, so they limit what is read from the file. The sound
    // is mixed to one channel and written to standard output as raw 16-bit samples. The sample
    // rate is not needed, because crossings are divided by seconds and not by samples.
    CapturedRun run = run_captured(
        "ffmpeg", {"-v", "error", "-ss", std::to_string(from), "-t", std::to_string(seconds), "-i",
                   path, "-map", "0:a:0", "-ac", "1", "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    size_t crossings = 0;
    int16_t previous = 0;
    // Each sample takes two bytes, low byte first. The condition at + 1 < size leaves out an odd
    // byte at the end.
    for (size_t at = 0; at + 1 < run.out.size(); at += 2) {
        // Going through uint8_t keeps a byte above 127 from being sign-extended and spoiling the
        // other half. The bytes 0x9C 0xFF give 0xFF9C, which is -100.
        int16_t sample = static_cast<int16_t>(static_cast<uint8_t>(run.out[at]) |
                                              (static_cast<uint8_t>(run.out[at + 1]) << 8));
        // Zero counts as positive, so a passage through exact zero is counted once: -5, 0, 5 has
        // one crossing.
        if ((previous < 0 && sample >= 0) || (previous >= 0 && sample < 0)) ++crossings;
        previous = sample;
    }
    // A sine crosses zero twice in each period, so 1320 crossings in one second mean 660 Hz.
    return static_cast<double>(crossings) / 2.0 / seconds;
}

// Every picture size the decoder meets in the file, in order, without repeats.
std::vector<std::string> picture_sizes(const std::string& path) {
    // The showinfo filter reports each decoded picture in ffmpeg's log, so the text is searched in
    // run.err and the log level is not lowered here.
    CapturedRun run =
        run_captured("ffmpeg", {"-hide_banner", "-i", path, "-vf", "showinfo", "-f", "null", "-"});
    std::vector<std::string> sizes;
    std::regex size(" s:([0-9]+x[0-9]+) ");
    // Only neighbouring repeats are dropped. A file that goes from one size to another and back
    // yields three entries, so a change in the middle cannot hide.
    for (std::sregex_iterator it(run.err.begin(), run.err.end(), size), end; it != end; ++it)
        if (sizes.empty() || sizes.back() != (*it)[1]) sizes.push_back((*it)[1]);
    return sizes;
}

}  // namespace

TEST_F(MergeTest, DifferingSoundIsResampledWhenAgreedAndTheToneStaysRight) {
    // The second file's picture differs too: its conversion is agreed and
    // its part written before the join.
    nlohmann::json request = {
        {"file", nlohmann::json::array()}, {"dir", out.path().string()}, {"convert", true}};
    for (const char* name : {"tone44k.mp4", "tone48k small.mp4"}) {
        // Copies in work let the last check of this test show that the merge added nothing beside
        // its inputs.
        fs::copy_file(at(name), work.path() / name);
        request["file"].push_back({{"id", name}, {"filepath", in_work(name)}});
    }
    std::string reply = api_gateway(env, "merge-video", request.dump(), "");
    EXPECT_THAT(sink.message_args("error"), IsEmpty());
    std::string output = (out.path() / ("tone44k_合并_" + today() + ".mp4")).string();
    // The measurements below need the output file, so a merge that did not finish ends the test
    // here, with the reply as the explanation.
    ASSERT_EQ(completion(), "MergeVideo:::successful," + output) << reply;
    // One bar for both stages: the parts fill its first half, the join the
    // rest; it never steps back.
    std::vector<std::pair<int64_t, int64_t>> steps;
    // Progress has the form "<name>:::<done>,<total>". From "MergeVideo:::300,1000" the text
    // "300,1000" is cut out, stoll stops at the comma and reads 300, and the rest after the comma
    // gives 1000. The final "successful" message carries a path instead of numbers and is skipped.
    for (const auto& text : sink.message_args("FFmpegProgress")) {
        auto counts = text.substr(text.find(":::") + 3);
        if (counts.starts_with("successful")) continue;
        steps.emplace_back(std::stoll(counts), std::stoll(counts.substr(counts.find(',') + 1)));
    }
    ASSERT_FALSE(steps.empty());
    for (size_t k = 1; k < steps.size(); ++k) {
        // A total that changed between the stages would make equal counts mean different positions
        // of the bar.
        EXPECT_EQ(steps[k].second, steps[0].second) << "one total";
        EXPECT_GE(steps[k].first, steps[k - 1].first) << "no step back";
    }
    // At least one step at or below the half is needed. If the bar started with the join, the
    // first step would already lie above it.
    EXPECT_TRUE(std::any_of(steps.begin(), steps.end(), [&](auto step) {
        return step.first * 2 <= step.second;
    })) << "the parts' stage was shown";
    // The last numeric step has to fill the bar before the success message comes.
    EXPECT_EQ(steps.back().first, steps.back().second);
    // A 660 Hz tone in both halves: the 48 kHz one played at 44.1 kHz would
    // sound at 606 Hz.
    EXPECT_NEAR(tone_frequency(output, 0.5, 1), 660, 10);
    // Each clip lasts two seconds, so the stretch from 2.5 to 3.5 s lies wholly inside the second
    // one.
    EXPECT_NEAR(tone_frequency(output, 2.5, 1), 660, 10);
    auto facts = describe_media(installed_tool(), {output});
    ASSERT_TRUE(facts[0]) << facts[0].error();
    // The first file sets the sample rate, so the 48 kHz sound has been brought to 44100.
    EXPECT_EQ(facts[0]->audio->sample_rate, 44100);
    EXPECT_NEAR(facts[0]->duration.value_or(0), 4, 0.1);
    EXPECT_THAT(names_in(out.path()), ElementsAre(file_name_of(output))) << "no work folder left";
    EXPECT_THAT(names_in(work.path()), ElementsAre("tone44k.mp4", "tone48k small.mp4"));
}

// With "convert" set, the request that fails as "not agreed" in the failure cases goes through.
// The first file gives the target of 1280x720, which is four times 320x180 in both directions.
TEST_F(MergeTest, ASmallerPictureIsScaledAndPaddedToTheFirstSize) {
    nlohmann::json request = {
        {"file", nlohmann::json::array()}, {"dir", out.path().string()}, {"convert", true}};
    for (const char* name : {"wide.mp4", "small.mp4"})
        request["file"].push_back({{"id", name}, {"filepath", at(name)}});
    api_gateway(env, "merge-video", request.dump(), "");
    EXPECT_THAT(sink.message_args("error"), IsEmpty());
    std::string output = (out.path() / ("wide_合并_" + today() + ".mp4")).string();
    ASSERT_EQ(completion(), "MergeVideo:::successful," + output);
    // A single entry means the size did not change anywhere, neither at the join nor within a
    // clip.
    EXPECT_THAT(picture_sizes(output), ElementsAre("1280x720")) << "one size throughout";
}

// Cancels in the stage that writes the parts, when the work folder is in use and the join has not
// begun. The 60-second second clip keeps that stage running long enough to be caught.
TEST_F(MergeTest, ACancelWhileFilesAreConvertedLeavesNoPartAndNoResult) {
    nlohmann::json request = {
        {"file", nlohmann::json::array()}, {"dir", out.path().string()}, {"convert", true}};
    for (const char* name : {"wide.mp4", "long small.mp4"}) {
        fs::copy_file(at(name), work.path() / name);
        request["file"].push_back({{"id", name}, {"filepath", in_work(name)}});
    }
    // api_gateway returns only when the merge has ended, so it needs a thread of its own.
    // launch::async matters: a deferred call would not start before get(). The lambda uses request
    // by reference, which holds because merging is declared later and its destructor waits for the
    // call, even when an ASSERT leaves the test early.
    auto merging = std::async(std::launch::async,
                              [&] { return api_gateway(env, "merge-video", request.dump(), ""); });
    // Parts fill the first half of the bar, so a count strictly below half of the total means a
    // conversion is still running. With 200 of 1000, 400 < 1000 holds. At 500 it no longer does.
    auto in_parts_stage = [&] {
        for (const auto& text : sink.message_args("FFmpegProgress")) {
            auto counts = text.substr(text.find(":::") + 3);
            if (!counts.starts_with("successful") &&
                std::stoll(counts) * 2 < std::stoll(counts.substr(counts.find(',') + 1)))
                return true;
        }
        return false;
    };
    // Without this wait the cancel could arrive before there is a running conversion to stop.
    ASSERT_TRUE(wait_for(in_parts_stage)) << "the conversion of the second file reports progress";
    EXPECT_EQ(decode_payload(api_gateway(env, "cancel_ffmpeg", "MergeVideo", ""))["obj"], "1");
    ASSERT_EQ(merging.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the merge ends at once";
    // Collects the reply and would rethrow an exception from the other thread. The checks below
    // then look at a merge that has fully returned.
    merging.get();

    EXPECT_THAT(sink.message_args("FFmpegCancelled"), ElementsAre("MergeVideo"));
    // The last progress message must not be a success. Earlier numeric progress is expected and
    // may stay.
    EXPECT_THAT(completion(), Not(HasSubstr("successful")));
    EXPECT_EQ(tool_children(), 0u) << "no tool process is left";
    EXPECT_THAT(names_in(out.path()), IsEmpty()) << "no part, list or result left";
    EXPECT_THAT(names_in(work.path()), ElementsAre("long small.mp4", "wide.mp4"));
}

// Both "./" and an empty folder have to put the result beside the first input, which merge() has
// copied into work.
TEST_F(MergeTest, TheDefaultFolderMeansBesideTheFirstFile) {
    for (const std::string dir : {"./", ""}) {
        merge({"a.mp4", "b.mp4"}, dir);
        EXPECT_THAT(sink.message_args("error"), IsEmpty()) << dir;
        EXPECT_TRUE(fs::exists(in_work("a_合并_" + today() + ".mp4"))) << dir;
        // If the first round's file stayed, the existence check of the second round would pass on
        // it, while the new result would get the name with " (2)".
        fs::remove(in_work("a_合并_" + today() + ".mp4"));
    }
}

// The check takes plain paths under "files", where the merge takes objects with an id under
// "file". It answers with the route, the findings, the facts of each file and the path of the
// planned result. Findings are told relative to the first file.
TEST_F(MergeTest, TheCheckShowsWhatDiffersAndWhereTheResultGoes) {
    nlohmann::json request = {{"files", {at("tone44k.mp4"), at("tone48k.mp4"), at("a.mp4")}},
                              {"dir", "./"}};
    auto check = decode_payload(api_gateway(env, "merge_check", request.dump(), ""))["obj"];
    // A file without sound gets silence.
    EXPECT_EQ(check["route"], "lossless") << check.dump();
    EXPECT_EQ(check["findings"], nlohmann::ordered_json::parse(R"([
        {"kind": "soundConverted", "file": "tone48k.mp4", "fields": ["sampleRate"]},
        {"kind": "silence", "file": "a.mp4"}])"));
    // "./" resolves to the folder of the first file, here the suite's clip folder. The check names
    // the result without a merge being requested.
    EXPECT_EQ(check["output"], (media->path() / ("tone44k_合并_" + today() + ".mp4")).string());

    // Sound that differs is re-encoded to fit, the picture still copied.
    request["files"] = {at("tone44k.mp4"), at("tone48k.mp4")};
    check = decode_payload(api_gateway(env, "merge_check", request.dump(), ""))["obj"];
    EXPECT_EQ(check["route"], "lossless") << check.dump();
    EXPECT_EQ(
        check["findings"],
        nlohmann::ordered_json::parse(
            R"([{"kind": "soundConverted", "file": "tone48k.mp4", "fields": ["sampleRate"]}])"));
    EXPECT_EQ(check["files"][0]["differences"], nlohmann::ordered_json::array());
    EXPECT_EQ(check["files"][1]["differences"], nlohmann::ordered_json({"sampleRate"}));
    // A differing sample rate alone does not mark the file for conversion. That mark goes with the
    // picture, as the wide and small clips below show.
    EXPECT_EQ(check["files"][1]["convert"], false);
    EXPECT_EQ(check["files"][1]["sound"], true);
    EXPECT_EQ(check["files"][1]["facts"]["audio"]["sampleRate"], 48000);

    // A differing picture size changes the route to "convert", the case for which the merge wants
    // the user's agreement.
    request["files"] = {at("wide.mp4"), at("small.mp4")};
    check = decode_payload(api_gateway(env, "merge_check", request.dump(), ""))["obj"];
    EXPECT_EQ(check["route"], "convert") << check.dump();
    EXPECT_EQ(check["findings"],
              nlohmann::ordered_json::parse(
                  R"([{"kind": "convert", "file": "small.mp4", "fields": ["size"]}])"));
    EXPECT_EQ(check["files"][1]["convert"], true);

    // Neither file has sound, so nothing is reported. The silence told for a.mp4 above comes from
    // its being joined with files that do have sound.
    request["files"] = {at("a.mp4"), at("b.mp4")};
    check = decode_payload(api_gateway(env, "merge_check", request.dump(), ""))["obj"];
    EXPECT_EQ(check["route"], "lossless");
    EXPECT_EQ(check["findings"], nlohmann::ordered_json::array());
}

namespace {

// The sound tracks and subtitles of a file as "kind codec language marks".
std::vector<std::string> track_lines(const MediaFacts& facts) {
    // Gives each track one comparable line, such as "subtitle mov_text eng forced". Marks are
    // added only where they are set, so a mark that is lost or wrongly gained changes the line.
    // The order of the streams is kept and becomes part of the comparison.
    std::vector<std::string> lines;
    for (const auto& stream : facts.streams) {
        if (stream.kind != StreamKind::audio && stream.kind != StreamKind::subtitle) continue;
        std::string line =
            std::string(kind_name(stream.kind)) + " " + stream.codec + " " + stream.language;
        if (stream.is_default) line += " default";
        if (stream.forced) line += " forced";
        if (!stream.title.empty()) line += " " + stream.title;
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

// Joins a film with an identical copy of itself, so the expected result is the film's own tracks
// once and its chapters twice.
TEST_F(MergeTest, AFilmOfTwoSoundTracksAndTwoSubtitlesKeepsThemAllWithTheirChapters) {
    make_film_mkv(work.path() / "film.mkv");
    // merge() finds both films already in work and uses them as they are.
    fs::copy_file(work.path() / "film.mkv", work.path() / "film2.mkv");
    nlohmann::json check_request = {{"files", {in_work("film.mkv"), in_work("film2.mkv")}},
                                    {"dir", out.path().string()}};
    auto check = decode_payload(api_gateway(env, "merge_check", check_request.dump(), ""))["obj"];
    // Its sound is encoded once: Matroska times the sound's priming at 0,
    // so its packets cannot be copied across the joint.
    EXPECT_EQ(check["route"], "lossless") << check.dump();
    EXPECT_EQ(check["findings"], nlohmann::ordered_json::parse(R"([{"kind": "soundEncoded"}])"))
        << check.dump();

    merge({"film.mkv", "film2.mkv"}, out.path().string());
    EXPECT_THAT(sink.message_args("error"), IsEmpty());
    std::string output = (out.path() / ("film_合并_" + today() + ".mp4")).string();
    ASSERT_EQ(completion(), "MergeVideo:::successful," + output);
    auto facts = describe_media(installed_tool(), {output});
    ASSERT_TRUE(facts[0]) << facts[0].error();
    // Both sound tracks with their languages, the Chinese one still the
    // default; both subtitles as MP4 text with their marks. (MP4 keeps no
    // track titles.)
    EXPECT_THAT(track_lines(*facts[0]),
                ElementsAre("audio aac chi default", "audio aac eng",
                            "subtitle mov_text chi default", "subtitle mov_text eng forced"));
    // Each file's three chapters, the second file's moved to where it lands.
    ASSERT_EQ(facts[0]->chapters.size(), 6u);
    // Chapters start one second apart, three to a film. For k = 3 the start is 3 s and the title
    // is 第1章 again, since 3 % 3 + 1 is 1: the second film's first chapter, moved by the length of
    // the first film.
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_NEAR(facts[0]->chapters[k].start, static_cast<double>(k), 0.05) << k;
        EXPECT_EQ(facts[0]->chapters[k].title, "第" + std::to_string(k % 3 + 1) + "章") << k;
    }
    EXPECT_NEAR(facts[0]->duration.value_or(0), 6, 0.1);
}

TEST_F(MergeTest, TracksAreMatchedByLanguageAndALostTrackIsToldBeforeTheMerge) {
    // The film's first sound track is the Chinese one and its second the English one. The variants
    // below are built by choosing tracks by position.
    make_film_mkv(work.path() / "film.mkv");
    // The same film with its sound tracks the other way round, and a clip
    // with one English track only.
    CapturedRun swapped =
        run_captured("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-i",
                                in_work("film.mkv"), "-map", "0:v", "-map", "0:a:1", "-map",
                                "0:a:0", "-map", "0:s", "-c", "copy", in_work("swapped.mkv")});
    // Later steps read this file, so a failed command ends the test with ffmpeg's own message.
    ASSERT_EQ(swapped.exit_status, 0) << swapped.err;
    // Leaving out 0:a:0 drops the Chinese track. Picture, English sound and subtitles are copied
    // unchanged.
    CapturedRun english = run_captured(
        "ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-i", in_work("film.mkv"), "-map",
                   "0:v", "-map", "0:a:1", "-map", "0:s", "-c", "copy", in_work("english.mkv")});
    ASSERT_EQ(english.exit_status, 0) << english.err;

    // In swapped.mkv the first sound track is English. Joining by position would put it behind the
    // first film's Chinese track.
    merge({"film.mkv", "swapped.mkv"}, out.path().string());
    EXPECT_THAT(sink.message_args("error"), IsEmpty());
    std::string output = (out.path() / ("film_合并_" + today() + ".mp4")).string();
    ASSERT_EQ(completion(), "MergeVideo:::successful," + output);
    // The Chinese track (440 Hz) stays Chinese in the second half too.
    EXPECT_NEAR(tone_frequency(output, 3.5, 1), 440, 10);

    nlohmann::json request = {{"files", {in_work("film.mkv"), in_work("english.mkv")}},
                              {"dir", out.path().string()}};
    auto check = decode_payload(api_gateway(env, "merge_check", request.dump(), ""))["obj"];
    EXPECT_EQ(check["files"][1]["differences"], nlohmann::ordered_json({"tracks"}));
    // Only this finding is required, and others may stand beside it. The Chinese track is the
    // film's first sound track and is told as track 1, so the count starts at one.
    EXPECT_THAT(
        check["findings"],
        Contains(nlohmann::ordered_json::parse(R"({"kind": "missingTrack", "file": "english.mkv",
                    "track": 1, "stream": "audio", "language": "chi"})")))
        << check.dump();
}

// The size and checksum of each sound packet of a file that holds more
// than silence (silent AAC packets come out alike from any encoder).
std::set<std::string> sounding_packets(const std::string& path) {
    // With -c copy the packets are not decoded, so their checksums identify the encoded data
    // itself. A packet that was encoded again gets another size or checksum.
    CapturedRun run = run_captured("ffmpeg", {"-hide_banner", "-nostdin", "-i", path, "-map",
                                              "0:a:0", "-c", "copy", "-f", "framecrc", "-"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    std::set<std::string> packets;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        // Lines that begin with # are the header of the framecrc output, not packets.
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
        // The fields of a line are stream, dts, pts, duration, size and checksum. Size and
        // checksum form the key. Times are left out because joining moves them. From "0, 1024,
        // 1024, 1024, 341, 0x1a2b3c4d" the key is " 341 0x1a2b3c4d", and a packet of 16 bytes or
        // less is passed over as silence.
        if (fields.size() >= 6 && std::stoi(fields[4]) > 16) packets.insert(fields[4] + fields[5]);
    }
    return packets;
}

TEST_F(MergeTest, EachClipsSoundStaysWithItsPictureAcrossTheJoins) {
    // Clips whose sound outlasts their picture by two pictures, falls short
    // of it by two or by five, or comes at another rate: at each join the next clip's
    // beep must stay with its flash within half a sound packet (an AAC
    // packet plays 1024 samples), as it does in the first clip. Copying every
    // packet keeps each clip's priming and padding, which a player hears as
    // the later clips' sound coming late (26 ms, then 51 ms). Sound that fits
    // is copied, its packets chosen per clip; where a clip's packets end well
    // before its picture, or come at another rate, the sound is encoded again.
    const double half_packet = 1024.0 / 48000 / 2;
    // One row per relation between sound and picture. The differences come to 0.04 s for two
    // pictures and 0.1 s for five, which makes 20 ms a picture. The two defaulted fields change
    // only for the Matroska row, where each clip lasts 1.3 + 0.0213 s.
    struct Case {
        const char* name;
        double sound_seconds;  // of the second and third clips (pictures 1.3 s)
        int rate;
        bool copied;  // the result holds the clips' own sound packets
        std::string extension = ".mp4";
        double clip_seconds = 1.3;  // how long each clip lasts in the result
    } cases[] = {{"longer sound", 1.34, 48000, true},
                 // its last packet's padding plays to within half a packet of the picture's end
                 {"shorter sound", 1.26, 48000, true},
                 {"much shorter sound", 1.2, 48000, false},
                 {"another rate", 1.3, 44100, false},
                 // Matroska times its packets without the priming, which only a decoder
                 // skips; copied from MP4, each picture starts after the priming
                 {"Matroska clips", 1.34, 48000, false, ".mkv", 1.3 + 1024.0 / 48000}};
    // Made once, as the first clip is the same in each row. second.mp4 is made anew per row, and
    // the third clip is a copy of it.
    make_flash_clip(work.path() / "first.mp4", 1.3, 1.34);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make_flash_clip(work.path() / "second.mp4", 1.3, c.sound_seconds, c.rate);
        for (const char* name : {"first", "second", "third"}) {
            std::string source =
                in_work(name == std::string("third") ? "second.mp4" : std::string(name) + ".mp4");
            std::string clip = in_work(name + c.extension);
            // For .mp4 the first and second clips are their own source, and ffmpeg cannot write to
            // the file it is reading. Only the third is copied then. For .mkv the three clips are
            // all written from the MP4 files.
            if (clip == source) continue;
            CapturedRun copy = run_captured("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y",
                                                       "-i", source, "-c", "copy", clip});
            ASSERT_EQ(copy.exit_status, 0) << copy.err;
        }
        nlohmann::json request = {{"file",
                                   {{{"id", "1"}, {"filepath", in_work("first" + c.extension)}},
                                    {{"id", "2"}, {"filepath", in_work("second" + c.extension)}},
                                    {{"id", "3"}, {"filepath", in_work("third" + c.extension)}}}},
                                  {"dir", out.path().string()}};
        // The plan tells beforehand whether the sound is copied: where it is
        // not, it is encoded once (a clip at another rate is named for it).
        nlohmann::json check_request = {
            {"files",
             {in_work("first" + c.extension), in_work("second" + c.extension),
              in_work("third" + c.extension)}},
            {"dir", out.path().string()}};
        auto check =
            decode_payload(api_gateway(env, "merge_check", check_request.dump(), ""))["obj"];
        std::vector<std::string> kinds;
        for (const auto& finding : check["findings"]) kinds.push_back(finding["kind"]);
        std::vector<std::string> told;
        // The later condition replaces the earlier one: a clip at another rate is reported by
        // name, once for the second and once for the third file, instead of by the general
        // "soundEncoded".
        if (!c.copied) told = {"soundEncoded"};
        if (c.rate != 48000) told = {"soundConverted", "soundConverted"};
        EXPECT_EQ(check["route"], "lossless");
        EXPECT_EQ(kinds, told) << check.dump();
        api_gateway(env, "merge-video", request.dump(), "");
        EXPECT_THAT(sink.message_args("error"), IsEmpty());
        std::string output = (out.path() / ("first_合并_" + today() + ".mp4")).string();
        ASSERT_EQ(completion(), "MergeVideo:::successful," + output);
        FlashesAndBeeps events = flashes_and_beeps(output);
        // Three flashes and three beeps have to exist before the loop below indexes them.
        ASSERT_GE(events.flashes.size(), 3u);
        ASSERT_GE(events.beeps.size(), 3u);
        // With clips of 1.3 s the flashes are due at 0.48, 1.78 and 3.08 s. The beep is compared
        // with the flash that was measured and not with the due time, so a small shift of both
        // does not count as lost sync.
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(events.flashes[k], 0.48 + c.clip_seconds * static_cast<double>(k), 0.05)
                << k;
            EXPECT_NEAR(events.beeps[k] - events.flashes[k], 0, half_packet) << "clip " << k + 1;
            std::cout << c.name << ": clip " << k + 1 << " sound against picture "
                      << (events.beeps[k] - events.flashes[k]) * 1000 << " ms\n";
        }
        // The third clip is a stream copy of second.mp4, so its packets are already among those of
        // the second. Two files give the full stock of input packets.
        std::set<std::string> inputs = sounding_packets(in_work("first" + c.extension));
        inputs.merge(sounding_packets(in_work("second" + c.extension)));
        std::set<std::string> result = sounding_packets(output);
        // An empty set is contained in any other, so without this check a result with no sound
        // would pass as copied.
        ASSERT_FALSE(result.empty());
        // Containment has to equal c.copied, which tests both directions: copied sound may hold no
        // unknown packet, and encoded sound must hold at least one. std::includes needs sorted
        // ranges, which std::set provides.
        EXPECT_EQ(std::includes(inputs.begin(), inputs.end(), result.begin(), result.end()),
                  c.copied);
        // Each row produces the same file name, so the output has to go before the next row, which
        // would otherwise be given a numbered name.
        fs::remove(output);
    }
}

// The length of each stream of a file by kind ("video", "audio"), as ffprobe reads it.
std::map<std::string, double> stream_lengths(const std::string& path) {
    // The csv form without section names gives one line per stream, such as "video,1.300000".
    CapturedRun run = run_captured(
        "ffprobe",
        {"-v", "error", "-show_entries", "stream=codec_type,duration", "-of", "csv=p=0", path});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    std::map<std::string, double> lengths;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        // A line without a comma, or with nothing after it, has no length and is left out. For
        // several streams of one kind emplace keeps the first.
        size_t comma = line.find(',');
        if (comma != std::string::npos && line.size() > comma + 1)
            lengths.emplace(line.substr(0, comma), std::stod(line.substr(comma + 1)));
    }
    return lengths;
}

TEST_F(MergeTest, AFileWithoutSoundGetsSilenceAndTheOthersSoundStaysWithItsPicture) {
    // Clips of 1.3 s that flash at 0.48 s; the ones with sound beep then.
    make_flash_clip(work.path() / "sound.mp4", 1.3, 1.34);
    // A sound length of 0 makes the clip without sound. Its flash stays, so its place in the
    // result can still be measured.
    make_flash_clip(work.path() / "silent.mp4", 1.3, 0);
    fs::copy_file(work.path() / "sound.mp4", work.path() / "sound2.mp4");
    // In another container the files are first rewritten as parts.
    CapturedRun mkv =
        run_captured("ffmpeg", {"-hide_banner", "-loglevel", "error", "-i", in_work("silent.mp4"),
                                "-c", "copy", in_work("silent.mkv")});
    ASSERT_EQ(mkv.exit_status, 0) << mkv.err;
    const double half_packet = 1024.0 / 48000 / 2;
    // The silent clip stands in the middle, then first, then in the middle as Matroska. Standing
    // first, it has no sound that could serve as the pattern for the others.
    struct Case {
        std::vector<std::string> files;
        // Positions in files, counted from zero. The n-th beep heard belongs to the clip at the
        // n-th entry.
        std::vector<size_t> sounding;  // the clips that beep
        std::string silent;
    } cases[] = {{{"sound.mp4", "silent.mp4", "sound2.mp4"}, {0, 2}, "silent.mp4"},
                 {{"silent.mp4", "sound.mp4", "sound2.mp4"}, {1, 2}, "silent.mp4"},
                 {{"sound.mp4", "silent.mkv", "sound2.mp4"}, {0, 2}, "silent.mkv"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files[0] + " " + c.files[1]);
        nlohmann::json paths = nlohmann::json::array();
        nlohmann::json inputs = nlohmann::json::array();
        for (const auto& name : c.files) {
            paths.push_back(in_work(name));
            inputs.push_back({{"id", name}, {"filepath", in_work(name)}});
        }
        // The plan says beforehand which file gets silence.
        nlohmann::json check_request = {{"files", paths}, {"dir", out.path().string()}};
        auto check =
            decode_payload(api_gateway(env, "merge_check", check_request.dump(), ""))["obj"];
        EXPECT_EQ(check["route"], "lossless") << check.dump();
        // Two findings are expected in this order: the sound as a whole is encoded, which names no
        // file, and one file gets silence. The file's name differs per case and is filled in
        // afterwards.
        nlohmann::ordered_json told =
            nlohmann::ordered_json::parse(R"([{"kind": "soundEncoded"}, {"kind": "silence"}])");
        told[1]["file"] = c.silent;
        EXPECT_EQ(check["findings"], told) << check.dump();

        nlohmann::json request = {{"file", inputs}, {"dir", out.path().string()}};
        api_gateway(env, "merge-video", request.dump(), "");
        EXPECT_THAT(sink.message_args("error"), IsEmpty());
        // The result follows the first file even when that is the silent one, which gives
        // silent_合并_<today>.mp4.
        std::string stem = fs::path(c.files.front()).stem().string();
        std::string output = (out.path() / (stem + "_合并_" + today() + ".mp4")).string();
        ASSERT_EQ(completion(), "MergeVideo:::successful," + output);

        // The sound lasts the whole picture, silence where the silent clip plays.
        auto lengths = stream_lengths(output);
        // Both kinds have to be present first, since operator[] on a missing one would insert a
        // length of 0.
        ASSERT_TRUE(lengths.count("video") && lengths.count("audio")) << output;
        EXPECT_NEAR(lengths["video"], 3 * 1.3, 0.05);
        // The sound may differ from the picture by one AAC packet, 21.3 ms. Without the added
        // silence it would be off by about a whole clip.
        EXPECT_NEAR(lengths["audio"], lengths["video"], half_packet * 2);
        // Each joint where it should be, each beep with its own flash.
        FlashesAndBeeps events = flashes_and_beeps(output);
        ASSERT_GE(events.flashes.size(), 3u);
        // The count has to match exactly: an extra beep would mean that sound reached the stretch
        // of the silent clip.
        ASSERT_EQ(events.beeps.size(), c.sounding.size());
        for (size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(events.flashes[k], 0.48 + 1.3 * static_cast<double>(k), 0.05) << k;
        // For the positions {0, 2} the second beep is compared with the third flash, near 3.08 s.
        for (size_t b = 0; b < c.sounding.size(); ++b)
            EXPECT_NEAR(events.beeps[b] - events.flashes[c.sounding[b]], 0, half_packet)
                << "clip " << c.sounding[b] + 1;
        fs::remove(output);
    }
}

// The first input decides the codec, sample rate, channel count and container of the result. The
// pairs vary these, with and without a picture, and the two MP4 clips are joined in both orders.
TEST_F(MergeTest, SoundThatDoesNotFitIsReencodedToTheFirstFilesSound) {
    // Writes a one-second 660 Hz file in the wanted codec, rate and channel layout. The sine
    // source is mono, so aformat makes the stereo files. A failed ASSERT leaves only this lambda
    // and not the test, though it still marks the test as failed.
    auto sound = [&](const std::string& name, const std::vector<std::string>& codec,
                     const std::string& rate, const std::string& layout) {
        std::vector<std::string> args = {
            "-hide_banner", "-loglevel",
            "error",        "-y",
            "-f",           "lavfi",
            "-i",           "sine=frequency=660:duration=1:sample_rate=" + rate,
            "-af",          "aformat=channel_layouts=" + layout};
        // ffmpeg applies options to the file named after them, so the codec arguments have to come
        // before the output path.
        args.insert(args.end(), codec.begin(), codec.end());
        args.push_back(in_work(name));
        CapturedRun run = run_captured("ffmpeg", args);
        ASSERT_EQ(run.exit_status, 0) << run.err;
    };
    sound("a.wav", {"-c:a", "pcm_s16le"}, "44100", "stereo");
    sound("b.mp3", {"-c:a", "libmp3lame"}, "48000", "mono");
    sound("c.flac", {"-c:a", "flac"}, "48000", "stereo");
    sound("d.m4a", {"-c:a", "aac"}, "44100", "stereo");
    // No sample rate is given here, so the sine source uses its default of 44100, which is the
    // rate expected when mono.mp4 comes first.
    make_clip(work.path() / "mono.mp4", "1",
              {"-f", "lavfi", "-i", "sine=frequency=660:duration=1", "-c:a", "aac", "-ac", "1"});
    make_clip(work.path() / "stereo.mp4", "1",
              {"-f", "lavfi", "-i", "sine=frequency=660:duration=1:sample_rate=48000", "-c:a",
               "aac", "-ac", "2"});
    struct Case {
        std::vector<std::string> inputs;
        std::string result;  // named after the first input
        std::string codec;
        int64_t rate;
        int channels;
        bool picture;
    } cases[] = {
        {{"a.wav", "b.mp3"}, "a_合并_" + today() + ".wav", "pcm_s16le", 44100, 2, false},
        {{"c.flac", "d.m4a"}, "c_合并_" + today() + ".flac", "flac", 48000, 2, false},
        {{"d.m4a", "b.mp3"}, "d_合并_" + today() + ".m4a", "aac", 44100, 2, false},
        {{"mono.mp4", "stereo.mp4"}, "mono_合并_" + today() + ".mp4", "aac", 44100, 1, true},
        {{"stereo.mp4", "mono.mp4"}, "stereo_合并_" + today() + ".mp4", "aac", 48000, 2, true},
    };
    // The first inputs have different stems or extensions in each row, so the names cannot collide
    // and the outputs may stay in the folder.
    for (const auto& c : cases) {
        nlohmann::json request = {{"file", nlohmann::json::array()}, {"dir", out.path().string()}};
        for (const auto& name : c.inputs)
            request["file"].push_back({{"id", name}, {"filepath", in_work(name)}});
        api_gateway(env, "merge-video", request.dump(), "");
        EXPECT_THAT(sink.message_args("error"), IsEmpty()) << c.result;
        std::string output = (out.path() / c.result).string();
        ASSERT_EQ(completion(), "MergeVideo:::successful," + output) << c.result;
        auto facts = describe_media(installed_tool(), {output});
        ASSERT_TRUE(facts[0]) << facts[0].error();
        // The lines below read through this optional, so a result without sound must stop here.
        ASSERT_TRUE(facts[0]->audio) << c.result;
        EXPECT_EQ(facts[0]->audio->codec, c.codec) << c.result;
        EXPECT_EQ(facts[0]->audio->sample_rate, c.rate) << c.result;
        EXPECT_EQ(facts[0]->audio->channels, c.channels) << c.result;
        // Joining sound files must not produce a picture stream, and joining clips must not lose
        // it.
        EXPECT_EQ(facts[0]->video.has_value(), c.picture) << c.result;
        // Both inputs last one second, so the stretch from 1.2 to 1.8 s measured below lies inside
        // the second, clear of the join and the end. Sound replayed at the wrong rate would be
        // near 606 or 718 Hz, well outside the tolerance of 15.
        EXPECT_NEAR(facts[0]->duration.value_or(0), 2, 0.1) << c.result;
        // The second half still sounds at 660 Hz: resampled, not replayed
        // at the first one's rate.
        EXPECT_NEAR(tone_frequency(output, 1.2, 0.6), 660, 15) << c.result;
    }
}
