// Pure parts of provisioning: entry names, percentage steps, the updater's answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provision/download.h"
#include "provision/entry_names.h"
#include "provision/runtime.h"
#include "provision/version_check.h"

// The order of precedence matters: a byte order mark decides even when the flag is unset, then the
// flag selects UTF-8, and what is left is read as GB18030. Bytes that do not fit the chosen
// encoding become U+FFFD, so a name is still returned.
TEST(EntryNames, DecodesByByteOrderMarkFlagOrGb18030) {
    struct Case {
        std::string raw;
        bool utf8_flag;
        std::string expected;
    };
    const Case cases[] = {
        // 运行环境 in GB18030
        {"\xD4\xCB\xD0\xD0\xBB\xB7\xBE\xB3/ffmpeg", false, "运行环境/ffmpeg"},
        // the same bytes flagged as UTF-8 are not UTF-8: replaced, not reinterpreted
        {"\xD4\xCB", true, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"工具/说明.txt", true, "工具/说明.txt"},
        {"\xEF\xBB\xBF工具", false, "工具"},
        {std::string("\xFF\xFE\xE5\x5D\x77\x51", 6), false, "工具"},
        {std::string("\xFE\xFF\x5D\xE5\x51\x77", 6), false, "工具"},
        {"plain/ffmpeg", false, "plain/ffmpeg"},
        // a lone lead byte at the end is undecodable
        {"a\x81", false, "a\xEF\xBF\xBD"},
        {"", false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_entry_name(c.raw, c.utf8_flag), c.expected) << c.raw;
}

// The check goes by whole path steps: ".." between slashes is refused, while "a..b", "..a" and
// "..." are ordinary names. "a/../b" is refused too, although it would resolve to a place inside
// the folder. The empty name is refused as well.
TEST(EntryNames, OnlyRelativeNamesWithoutParentStepsAreSafe) {
    for (const char* name :
         {"ffmpeg", "bin/ffmpeg", "a/b/", "./ffmpeg", "a..b/c", "..a", "x/...", "运行环境/ff"})
        EXPECT_TRUE(is_safe_entry_name(name)) << name;
    for (const char* name : {"", "/abs", "/", "..", "../x", "a/../b", "a/..", "a/../../etc/passwd"})
        EXPECT_FALSE(is_safe_entry_name(name)) << name;
}

TEST(PercentSteps, ReportsEachWholePercentOnceAndNothingWithoutATotal) {
    std::vector<uint64_t> seen;
    PercentSteps steps([&](uint64_t percent) { seen.push_back(percent); });
    // Steps of 1000 out of 100000 move the percentage by exactly one, from 1 to 100.
    for (uint64_t received = 1000; received <= 100000; received += 1000) {
        steps(received, 100000);
        steps(received, 100000);  // a chunk that does not move the percentage
    }
    std::vector<uint64_t> expected;
    for (uint64_t p = 1; p <= 100; ++p) expected.push_back(p);
    EXPECT_EQ(seen, expected);

    seen.clear();
    PercentSteps unknown([&](uint64_t percent) { seen.push_back(percent); });
    // A total of 0 stands for an unknown size; it must neither be divided by nor reported as
    // progress.
    unknown(500, 0);
    unknown(5000, 0);
    EXPECT_TRUE(seen.empty());

    PercentSteps longer([&](uint64_t percent) { seen.push_back(percent); });
    // 3 of 3 gives 100 and 6 of 3 gives 200, so the value is not capped. The last call would
    // overflow if received were multiplied by 100 in 64 bits. It also shows that a repeat is
    // judged against the previous report: 100 is reported again after 200.
    longer(3, 3);
    longer(6, 3);  // more than announced
    longer(UINT64_MAX, UINT64_MAX);
    EXPECT_EQ(seen, (std::vector<uint64_t>{100, 200, 100}));
}

// White space is stripped from the ends and the rest must equal "1" exactly; "11" and "1 1" show
// that neither a prefix nor inner blanks will do.
TEST(VersionCheck, OnlyAOneWithWhiteSpaceAroundMeansNewer) {
    for (const char* yes : {"1", "1\n", " 1 ", "\t1\r\n"})
        EXPECT_TRUE(says_newer_version(yes)) << yes;
    for (const char* no : {"0", "", "11", "1.0", "\n", "1 1", "true"})
        EXPECT_FALSE(says_newer_version(no)) << no;
}

// The base comes without a closing slash, so the slash is added when joining. The folder name 运行环境
// appears as its UTF-8 bytes in percent form.
TEST(ProvisionAddresses, ArchiveAndUpdaterUnderTheDownloadBase) {
    EXPECT_EQ(runtime_archive_url("http://h/files/acc"),
              "http://h/files/acc/%E8%BF%90%E8%A1%8C%E7%8E%AF%E5%A2%83/ffmpeg_linux.zip");
    EXPECT_EQ(updater_url("http://h/files/acc"), "http://h/files/acc/update/video-tools/upgrade");
}
