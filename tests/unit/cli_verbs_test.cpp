/*
 * Tests the command-line front end from words to job. Words go through read_invocation, which
 * yields either an Invocation for the job builders or an exit status, with its messages written to
 * two streams. The remaining tests cover the choice of language from a locale, the text for time
 * left, and the job script, which is really loaded and asked for a split job.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cli/job_script.h"
#include "cli/reporters.h"
#include "cli/verbs.h"

namespace {

// Holds an Invocation when the words were read, or the exit status when reading ended there; the
// text of both streams is kept for either outcome.
struct ReadWords {
    std::variant<Invocation, int> read;
    std::string out, err;
};

ReadWords read_words(const std::vector<std::string>& words, Language language = Language::English) {
    std::ostringstream out, err;
    // Runs before the streams are turned into strings, so out and err hold all that the call
    // wrote.
    auto read = read_invocation(words, language, out, err);
    return {std::move(read), out.str(), err.str()};
}

}  // namespace

TEST(CliLanguage, ChineseOnlyForAChineseLocale) {
    EXPECT_EQ(language_from_locale("zh_CN.UTF-8"), Language::Chinese);
    EXPECT_EQ(language_from_locale("zh_TW"), Language::Chinese);
    EXPECT_EQ(language_from_locale("C.UTF-8"), Language::English);
    EXPECT_EQ(language_from_locale("en_US.UTF-8"), Language::English);
    // An empty locale name falls back to English.
    EXPECT_EQ(language_from_locale(""), Language::English);
}

// Each verb's words and the values handed to the job builders.
TEST(CliVerbs, WordsBecomeTheBuildersValues) {
    struct Case {
        std::vector<std::string> words;
        // JSON text, parsed before it is compared, so key order and spacing do not matter.
        const char* values;
    };
    // Options left out show their defaults: split without --exact or --fast gets mode "exact", and
    // gif gets fps 10 and width 320. Cut times stay strings as typed, while "640x360" becomes the
    // numbers 640 and 360.
    const Case cases[] = {
        {{"convert", "a.mp4", "--to", "mkv"}, R"({"to":"mkv"})"},
        {{"merge", "a.mp4", "b.mp4", "-o", "c.mp4", "--convert"},
         R"({"convert":true,"output":"c.mp4"})"},
        {{"split", "a.mp4", "--every", "15s"}, R"({"every":"15s","mode":"exact"})"},
        {{"cut", "a.mp4", "--from", "1", "--to", "2.5", "--fast"},
         R"({"from":"1","mode":"fast","to":"2.5"})"},
        {{"resize", "a.mp4", "--size", "640x360"},
         R"({"act":"change-size","values":{"height":360,"width":640}})"},
        {{"rotate", "a.mp4", "--angle", "270"}, R"({"act":"rotate","values":{"rotate":270}})"},
        {{"mirror", "a.mp4", "--vertical"}, R"({"act":"flip","values":{"flip":2}})"},
        {{"volume", "a.mp4", "--factor", "1.5"}, R"({"act":"volume","values":{"volume":1.5}})"},
        {{"bitrate", "a.mp4", "--kbps", "800"}, R"({"act":"frame-rate","values":{"bitrate":800}})"},
        {{"gif", "a.mp4", "--seconds", "2"},
         R"({"act":"gif","values":{"audio":false,"fps":10,"sec":2.0,"width":320}})"},
        {{"watermark", "a.mp4", "--image", "l.png", "--position", "center"},
         R"({"act":"watermark","values":{"img":{"filepath":"l.png"},"opacity":30,"pos":"center",)"
         R"("text":{"color":"#ffffff","size":20,"text":""},"type":"img","x":50,"y":50}})"},
        {{"info", "a.mp4", "b.mp4"}, R"({})"},
    };
    for (const auto& c : cases) {
        auto read = read_words(c.words);
        // Must stop the test here: std::get on the other alternative would throw.
        ASSERT_TRUE(std::holds_alternative<Invocation>(read.read))
            << c.words[0] << ": " << read.err;
        const auto& invocation = std::get<Invocation>(read.read);
        EXPECT_EQ(invocation.verb, c.words[0]);
        EXPECT_EQ(invocation.values, nlohmann::json::parse(c.values)) << c.words[0];
        EXPECT_EQ(invocation.files.front(), "a.mp4");
    }
}

TEST(CliVerbs, JobsListsAndJsonAreCommonToEveryVerb) {
    auto read = read_words(
        {"convert", "-", "x.mp4", "--to", "mp3", "-j", "3", "--files-from", "list.txt", "--json"});
    ASSERT_TRUE(std::holds_alternative<Invocation>(read.read)) << read.err;
    const auto& invocation = std::get<Invocation>(read.read);
    // A lone "-" is kept as a file word, not taken for an option, and list.txt stays apart in
    // files_from.
    EXPECT_EQ(invocation.files, (std::vector<std::string>{"-", "x.mp4"}));
    EXPECT_EQ(invocation.files_from, "list.txt");
    EXPECT_EQ(invocation.jobs, 3u);
    EXPECT_TRUE(invocation.json);
}

// A command line that cannot be read ends with status 2 and says why, in
// the user's language; help ends with 0.
TEST(CliVerbs, FaultsEndWithTwoAndHelpWithZero) {
    // Covers a missing or unknown verb, a missing required option, values outside what is accepted
    // (a zero width, zero jobs), and options that exclude each other.
    const std::vector<std::vector<std::string>> faults = {
        {},
        {"unknown"},
        {"convert", "a.mp4"},
        {"convert", "a.mp4", "--to", "avi"},
        {"resize", "a.mp4", "--size", "640*360"},
        {"resize", "a.mp4", "--size", "0x360"},
        {"rotate", "a.mp4", "--angle", "45"},
        {"mirror", "a.mp4"},
        {"mirror", "a.mp4", "--horizontal", "--vertical"},
        {"split", "a.mp4", "--every", "2", "--exact", "--fast"},
        {"watermark", "a.mp4"},
        {"watermark", "a.mp4", "--text", "x", "--image", "l.png"},
        {"watermark", "a.mp4", "--text", "x", "--color", "red"},
        {"convert", "a.mp4", "--to", "mkv", "--jobs", "0"},
    };
    for (const auto& words : faults) {
        auto read = read_words(words);
        // Prints the whole list, because the empty case has no words[0] to name it by.
        ASSERT_TRUE(std::holds_alternative<int>(read.read)) << testing::PrintToString(words);
        EXPECT_EQ(std::get<int>(read.read), 2) << testing::PrintToString(words);
        // rfind from position 0 can match only at the start, so this tests the prefix.
        EXPECT_EQ(read.err.rfind("usage error: ", 0), 0u) << read.err;
    }
    auto chinese = read_words({"convert", "a.mp4"}, Language::Chinese);
    EXPECT_EQ(chinese.err.rfind("用法错误：", 0), 0u) << chinese.err;
    // The hint names the verb whose words failed.
    EXPECT_NE(chinese.err.find("用 videotools convert --help 查看用法"), std::string::npos);

    // Help wins over missing words: split --help names neither a file nor an interval, yet ends
    // with 0 and writes to out.
    for (const auto& words :
         std::vector<std::vector<std::string>>{{"--help"}, {"help"}, {"split", "--help"}}) {
        auto help = read_words(words);
        ASSERT_TRUE(std::holds_alternative<int>(help.read));
        EXPECT_EQ(std::get<int>(help.read), 0);
        EXPECT_NE(help.out.find("videotools"), std::string::npos) << help.out;
    }
}

TEST(CliReport, TimeLeftInMinutesAndSecondsRoundedUp) {
    EXPECT_EQ(minutes_seconds(0), "0:00");
    EXPECT_EQ(minutes_seconds(0.2), "0:01");
    // 59.5 rounds up to 60 before the split into minutes, giving 1:00 and not 0:60.
    EXPECT_EQ(minutes_seconds(59.5), "1:00");
    // Minutes do not roll over into hours: 3725 = 62 × 60 + 5.
    EXPECT_EQ(minutes_seconds(3725), "62:05");
    // Negative time is shown as zero.
    EXPECT_EQ(minutes_seconds(-3), "0:00");
}

// The packed builders load and answer: the same module the pages run.
TEST(CliJobScript, ThePackedBuildersAnswer) {
    auto script = JobScript::load();
    ASSERT_TRUE(script) << script.error() << " " << script.detail();
    auto job = script->ask(
        "splitJob", {{"id", "S"}, {"filepath", "/v/a.mkv"}, {"every", "1:30"}, {"mode", "fast"}});
    ASSERT_TRUE(job) << job.error();
    EXPECT_EQ((*job)["command"][0], "split_video");
    // The output stays in the source's folder and keeps its extension, with the suffix and piece
    // number put before it.
    EXPECT_EQ((*job)["command"][2]["output"], "/v/a_分割_%3d.mkv");
    // "1:30" is read as 60 + 30 seconds and handed on as a string.
    EXPECT_EQ((*job)["command"][2]["sec"], "90");
    EXPECT_EQ((*job)["command"][2]["mode"], "fast");
    auto refused = script->ask("splitJob", {{"id", "S"}, {"filepath", "/v/a.mkv"}, {"every", "0"}});
    // A refusal is still an answer: the call succeeds and the reason is under "error", so a caller
    // has to check both. An unknown builder's name is reported the same way.
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["error"], "分割间隔须为大于 0 的整数秒");
    auto unknown = script->ask("noSuchBuilder", nlohmann::json::object());
    ASSERT_TRUE(unknown);
    EXPECT_EQ((*unknown)["error"], "unknown handler noSuchBuilder");
}
