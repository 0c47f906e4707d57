#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/constants.h"
#include "test_support.h"

TEST(AppCopnfigure, ReadsOnlyCompleteWellTypedRecords) {
    const AppCopnfigure defaults;
    struct Case {
        const char* text;
        std::optional<AppCopnfigure> expected;
    } cases[] = {
        {R"({"gpu":false,"current_path":"./","split_sec":3600})", AppCopnfigure{false, "./", 3600}},
        {R"(  {"split_sec":60,"gpu":true,"current_path":"/x"}  )", AppCopnfigure{true, "/x", 60}},
        {R"({"gpu":true,"current_path":"/x","split_sec":60,"theme":"dark"})",
         AppCopnfigure{true, "/x", 60}},
        {R"({"gpu":true,"current_path":"/tmp","split_sec":4294967295})",
         AppCopnfigure{true, "/tmp", 4294967295u}},
        {R"({"gpu":true,"current_path":"/tmp"})", std::nullopt},
        {R"({"gpu":"true","current_path":"/tmp","split_sec":1})", std::nullopt},
        {R"({"gpu":true,"current_path":5,"split_sec":1})", std::nullopt},
        {R"({"gpu":true,"current_path":"/tmp","split_sec":4294967296})", std::nullopt},
        {R"({"gpu":true,"current_path":"/tmp","split_sec":-1})", std::nullopt},
        {R"({"gpu":true,"current_path":"/tmp","split_sec":2.5})", std::nullopt},
        {R"({"gpu":true,"current_path":"/tmp","split_sec":"60"})", std::nullopt},
        {R"({"gpu":true,"gpu":false,"current_path":"/tmp","split_sec":1})", std::nullopt},
        {R"({"gpu":true,"current_path":"/tmp","split_sec":1} x)", std::nullopt},
        {R"([true,"/tmp",1])", std::nullopt},
        {R"({"gpu":true,"current_path":"/tmp","split_sec":1)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppCopnfigure::from_json(c.text), c.expected) << c.text;
    }
    EXPECT_EQ(defaults, (AppCopnfigure{false, "./", 3600}));
}

TEST(AppCopnfigure, InitReadsTheFileAndFallsBackToDefaults) {
    TempConfigHome home;
    EXPECT_EQ(AppCopnfigure::init(), AppCopnfigure{});
    EXPECT_FALSE(std::filesystem::exists(home.config_file())) << "reading must not create it";

    write_text(home.config_file(),
               R"({"gpu":true,"current_path":"/x","split_sec":60,"theme":"dark"})");
    AppCopnfigure loaded = AppCopnfigure::init();
    EXPECT_EQ(loaded, (AppCopnfigure{true, "/x", 60}));
    loaded.save();
    EXPECT_EQ(read_text(home.config_file()), R"({"gpu":true,"current_path":"/x","split_sec":60})");

    write_text(home.config_file(), R"({"gpu":true,"current_path":"/tmp"})");
    EXPECT_EQ(AppCopnfigure::init(), AppCopnfigure{});
    EXPECT_EQ(read_text(home.config_file()), R"({"gpu":true,"current_path":"/tmp"})")
        << "a broken file stays until the next save";
}

TEST(AppCopnfigure, SaveWritesOneCompactLineWithChineseAsIs) {
    TempConfigHome home;
    AppCopnfigure{false, "/home/用户/视频", 90}.save();
    EXPECT_EQ(read_text(home.config_file()),
              R"({"gpu":false,"current_path":"/home/用户/视频","split_sec":90})");
    auto entries =
        std::distance(std::filesystem::directory_iterator(home.config_file().parent_path()),
                      std::filesystem::directory_iterator());
    EXPECT_EQ(entries, 1) << "no temporary file may be left behind";
}

TEST(AppCopnfigure, SaveThatFailsHalfwayKeepsTheOldFile) {
    TempConfigHome home;
    AppCopnfigure{true, "/old", 42}.save();
    const std::string before = read_text(home.config_file());

    // A child whose file size limit stops the write after a few bytes.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        AppCopnfigure{false, std::string(4000, 'n'), 7}.save();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));

    EXPECT_EQ(read_text(home.config_file()), before);
    EXPECT_EQ(AppCopnfigure::init(), (AppCopnfigure{true, "/old", 42}));
    auto entries =
        std::distance(std::filesystem::directory_iterator(home.config_file().parent_path()),
                      std::filesystem::directory_iterator());
    EXPECT_EQ(entries, 1) << "the partial temporary file must be removed";
}
