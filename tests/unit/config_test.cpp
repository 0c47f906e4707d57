/*
 * Checks how the settings record is parsed, loaded and saved, with each file test working in a
 * temporary configuration home. Loading gives either the complete stored record or the defaults,
 * and leaves what it finds on disk untouched. Saving must replace the old content completely or
 * leave it as it was, keep the file's mode, follow links and leave no temporary file. Saves that
 * have to fail run in a forked child, because dropping the user's rights or lowering the file size
 * limit could not be undone in the test process.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>

#include "platform/settings_file.h"
#include "test_support.h"

TEST(AppCopnfigure, ReadsOnlyCompleteWellTypedRecords) {
    const AppCopnfigure defaults;
    // Three known keys with the right types are required, while unknown keys and surrounding white
    // space are ignored. The interval is an unsigned 32-bit number: 4294967295 is taken and
    // 4294967296 refused, not wrapped to 0. A repeated key is refused as well, since it would be
    // unclear which value counts.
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
    // Only the known fields live in the record, so saving drops the unknown theme key from the
    // file.
    loaded.save();
    EXPECT_EQ(read_text(home.config_file()), R"({"gpu":true,"current_path":"/x","split_sec":60})");

    // The interval is missing, so the whole record is rejected: gpu comes back as false although
    // the file says true. Fields are never mixed with defaults.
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

namespace {

struct ChildSave {
    // The raw status from waitpid, to be read with WIFEXITED and WEXITSTATUS, or -1 if there was
    // no pipe.
    int status = 0;
    std::string output;  // what the save wrote to standard output
};

// Saves the record in a forked child, after prepare() ran there; the child's
// limits and identity never touch the test process.
template <typename Prepare>
ChildSave save_in_child(const AppCopnfigure& record, Prepare prepare) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {-1, ""};
    // Text still waiting in a stdio buffer would be copied by the fork and could then be printed
    // twice.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        // From here on what the child prints goes into the pipe, where the parent collects it.
        dup2(pipe_ends[1], STDOUT_FILENO);
        // A status of its own for a failed preparation: the callers require 0, so a save under the
        // wrong conditions cannot pass for a result.
        if (!prepare()) _exit(3);
        record.save();
        // _exit flushes no buffers, so the message of the save would be lost without this. It is
        // used because a normal exit would run the exit handlers inherited from the test process.
        std::cout.flush();
        _exit(0);
    }
    // The parent has to give up its copy of the write end, or the read below would never see the
    // end of the data.
    close(pipe_ends[1]);
    ChildSave result;
    char buffer[512];
    ssize_t n;
    while ((n = read(pipe_ends[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, n);
    close(pipe_ends[0]);
    // Waiting comes after reading: a child that filled the pipe would block for ever if the parent
    // waited for it first.
    waitpid(child, &result.status, 0);
    return result;
}

size_t entries_in(const std::filesystem::path& folder) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                             std::filesystem::directory_iterator()));
}

mode_t mode_of(const std::filesystem::path& path) {
    // The struct keyword is needed because a function of the same name hides the type.
    struct stat info {};
    stat(path.c_str(), &info);
    // Keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the file
    // type. The call follows links, so for a link this is the mode of its target.
    return info.st_mode & 07777;
}

}  // namespace

TEST(AppCopnfigure, SaveRefusesAFileTheUserMayNotWrite) {
    TempConfigHome home;
    AppCopnfigure{true, "/kept", 42}.save();
    const std::string before = read_text(home.config_file());
    const auto folder = home.config_file().parent_path();
    const bool root = geteuid() == 0;
    if (root) {
        // Root may write anything, so the save runs as "nobody": the folder is
        // open to that user (a rename over the file would succeed), the file is not.
        chmod(home.path().c_str(), 0777);
        chmod(folder.c_str(), 0777);
        chmod(home.config_file().c_str(), 0644);
    } else {
        // Clearing the write bits is enough for an ordinary user, who is bound by them even on a
        // file of their own.
        chmod(home.config_file().c_str(), 0444);
    }
    const mode_t mode = mode_of(home.config_file());

    ChildSave run = save_in_child(AppCopnfigure{false, "/new", 7}, [&] {
        if (!root) return true;
        // The group has to change first: once the user is no longer root, the process may not
        // change its group.
        return setgid(65534) == 0 && setuid(65534) == 0;
    });

    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    // The save returns no result to check, so its printed message tells success from failure.
    EXPECT_NE(run.output.find("文件创建失败:"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("配置文件保存成功"), std::string::npos) << run.output;
    EXPECT_EQ(read_text(home.config_file()), before);
    EXPECT_EQ(mode_of(home.config_file()), mode);
    EXPECT_EQ(entries_in(folder), 1u) << "no temporary file may be left behind";
}

TEST(AppCopnfigure, SaveKeepsTheFileModeAndWritesThroughALink) {
    TempConfigHome home;
    AppCopnfigure{}.save();
    const auto folder = home.config_file().parent_path();

    chmod(home.config_file().c_str(), 0600);
    // If the new content arrives in a fresh file, that file has a mode of its own, so the old 0600
    // has to be carried over. Otherwise private settings could become readable to others.
    AppCopnfigure{true, "/a", 1}.save();
    EXPECT_EQ(mode_of(home.config_file()), 0600u);
    EXPECT_EQ(AppCopnfigure::init(), (AppCopnfigure{true, "/a", 1}));

    // config.json as a relative link into another folder, which holds the real file.
    const auto real_folder = home.path() / "real";
    std::filesystem::create_directory(real_folder);
    const auto real_file = real_folder / "settings.json";
    write_text(real_file, R"({"gpu":false,"current_path":"/old","split_sec":5})");
    chmod(real_file.c_str(), 0640);
    std::filesystem::remove(home.config_file());
    // A relative target counts from the link's own folder, not from the working directory. Saving
    // therefore has to resolve it from there.
    std::filesystem::create_symlink("../real/settings.json", home.config_file());

    AppCopnfigure{true, "/through/link", 77}.save();
    EXPECT_TRUE(std::filesystem::is_symlink(home.config_file())) << "the link stays a link";
    EXPECT_EQ(read_text(real_file),
              R"({"gpu":true,"current_path":"/through/link","split_sec":77})");
    EXPECT_EQ(mode_of(real_file), 0640u);
    EXPECT_EQ(AppCopnfigure::init(), (AppCopnfigure{true, "/through/link", 77}));
    // Both folders are counted, since a temporary file could be left beside the link or beside its
    // target.
    EXPECT_EQ(entries_in(folder), 1u);
    EXPECT_EQ(entries_in(real_folder), 1u);

    // A link to a file that does not exist yet creates the file, not a plain config.json.
    std::filesystem::remove(real_file);
    AppCopnfigure{false, "/fresh", 3}.save();
    EXPECT_TRUE(std::filesystem::is_symlink(home.config_file()));
    EXPECT_EQ(read_text(real_file), R"({"gpu":false,"current_path":"/fresh","split_sec":3})");
}

TEST(AppCopnfigure, SaveStoppedByTheFileSizeLimitKeepsTheOldFile) {
    TempConfigHome home;
    AppCopnfigure{true, "/old", 42}.save();
    const std::string before = read_text(home.config_file());

    // The limit stops the write after a few bytes; SIGXFSZ keeps its default
    // action, which would end a process that tried to write past it.
    ChildSave run = save_in_child(AppCopnfigure{false, std::string(4000, 'n'), 7}, [] {
        // The limit applies to regular files and not to pipes, so the child can still report the
        // failure on its standard output.
        rlimit limit{16, 16};
        return setrlimit(RLIMIT_FSIZE, &limit) == 0;
    });

    // A normal exit also shows that the signal did not end the child: the save has to survive the
    // failed write in order to clean up.
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    EXPECT_NE(run.output.find("文件创建失败:"), std::string::npos) << run.output;
    EXPECT_EQ(read_text(home.config_file()), before);
    EXPECT_EQ(AppCopnfigure::init(), (AppCopnfigure{true, "/old", 42}));
    EXPECT_EQ(entries_in(home.config_file().parent_path()), 1u)
        << "the partial temporary file must be removed";
}

TEST(AppCopnfigure, ASettingsFileThatIsNoSmallRegularFileGivesTheDefaultsAtOnce) {
    TempConfigHome home;
    const AppCopnfigure stored{true, "/x", 60};
    const std::string record = stored.to_json();
    // The cases create the entry themselves, without a save before them, so the folder has to
    // exist.
    std::filesystem::create_directories(home.config_file().parent_path());
    // The sizes test both sides of the limit. The others would hang a careless reader: opening a
    // FIFO waits for a writer, and the two devices never reach an end of file.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        AppCopnfigure expected;
    } cases[] = {
        // Padded to the limit exactly: still a settings file.
        {"a record of 1 MiB",
         [&](const auto& path) {
             // Trailing spaces are valid around JSON, so the content stays correct and the size
             // alone decides.
             write_text(path, record + std::string(kLargestSettingsFile - record.size(), ' '));
         },
         stored},
        {"one byte more",
         [&](const auto& path) {
             write_text(path, record + std::string(kLargestSettingsFile + 1 - record.size(), ' '));
         },
         AppCopnfigure{}},
        {"a FIFO nobody writes", [](const auto& path) { mkfifo(path.c_str(), 0600); },
         AppCopnfigure{}},
        {"a link to /dev/zero",
         [](const auto& path) { std::filesystem::create_symlink("/dev/zero", path); },
         AppCopnfigure{}},
        {"a link to /dev/urandom",
         [](const auto& path) { std::filesystem::create_symlink("/dev/urandom", path); },
         AppCopnfigure{}},
        {"a folder", [](const auto& path) { std::filesystem::create_directory(path); },
         AppCopnfigure{}},
    };
    for (const auto& c : cases) {
        // The previous case may have left a folder, which a plain remove deletes only when empty.
        // A link is removed itself, without touching its target.
        std::filesystem::remove_all(home.config_file());
        c.make(home.config_file());
        EXPECT_EQ(AppCopnfigure::init(), c.expected) << c.name;
        // Looks at the entry itself: following the link would only show that the device exists.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(home.config_file())))
            << c.name << ": left where it is";
    }
}
