// "打开文件夹" of a result: the desktop's file manager, reached over a
// private session bus, is asked to show the file selected; without one that
// answers, the folder goes to the desktop opener.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_programs.h"
#include "gateway/api_gateway.h"
#include "session_bus.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

class ShowInFolder : public ::testing::Test {
  protected:
    ShowInFolder() {
        // A name that must be escaped in an address: a blank, CJK, a "#".
        fs::create_directory(files.path() / "a b");
        result = (files.path() / "a b" / "结果 #1.mp4").string();
        write_text(result, "not really a video");
        fakes.add("xdg-open", "printf '%s\\n' \"$1\" >> '" + opened().string() + "'\n");
    }

    std::string call(const std::string& path) {
        RecordingSink sink;
        ScriptedDialogs dialogs;
        GatewayEnv env{sink, dialogs};
        return api_gateway(env, "showinfolder", path, "");
    }
    // Exists only once the opener has run.
    fs::path opened() const { return records.path() / "opened.txt"; }

    TempDir files;
    TempDir records;
    FakePrograms fakes;
    std::string result;
};

}  // namespace

TEST_F(ShowInFolder, TheFileManagerIsAskedToShowTheFileSelected) {
    // The bus has to be up before the file manager, which takes its name on it.
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.ready());
    FakeFileManager file_manager(FAKE_FILE_MANAGER);
    ASSERT_TRUE(file_manager.ready());

    std::string reply = call(result);

    EXPECT_EQ(nlohmann::json::parse(reply)["code"], 200) << reply;
    EXPECT_EQ(decode_obj(reply), "file_manager");
    // The address is percent-encoded byte by byte in UTF-8: the blank becomes %20 and 结 becomes
    // %E7%BB%93. A bare "#" would start a fragment and cut the name short, hence %23.
    EXPECT_EQ(file_manager.shown(),
              "file://" + files.path().string() + "/a%20b/%E7%BB%93%E6%9E%9C%20%231.mp4\n");
    EXPECT_FALSE(fs::exists(opened())) << "the opener is not needed";
}

TEST_F(ShowInFolder, WithoutAFileManagerTheFolderOpens) {
    struct Case {
        const char* name;
        bool with_bus;  // a bus on which nobody owns the file manager's name
    } cases[] = {{"nobody owns the name", true}, {"no session bus at all", false}};
    for (const auto& c : cases) {
        // The opener appends, so a record left by the case before would add a second line.
        fs::remove(opened());
        // Held by pointers declared outside the branches, so that whichever is set lasts until the
        // end of the round.
        std::unique_ptr<PrivateSessionBus> bus;
        std::unique_ptr<ScopedEnv> no_bus, no_runtime;
        if (c.with_bus) {
            bus = std::make_unique<PrivateSessionBus>();
            ASSERT_TRUE(bus->ready()) << c.name;
        } else {
            no_bus = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", "");
            // D-Bus clients also look for a socket in the runtime directory, so it is pointed at
            // one that has none.
            no_runtime = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", records.path().string());
        }

        std::string reply = call(result);

        EXPECT_EQ(nlohmann::json::parse(reply)["code"], 200) << c.name << ": " << reply;
        EXPECT_EQ(decode_obj(reply), "folder") << c.name;
        // The opener gets the folder as a plain path, its blank not escaped, unlike the address
        // given to the file manager.
        EXPECT_EQ(read_text(opened()), (files.path() / "a b").string() + "\n") << c.name;
    }
}

TEST_F(ShowInFolder, AFileThatIsGoneIsNamedAndNothingOpens) {
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.ready());
    FakeFileManager file_manager(FAKE_FILE_MANAGER);
    ASSERT_TRUE(file_manager.ready());
    // Removed with a working file manager at hand, so it is the missing file alone that stops the
    // call.
    fs::remove(result);

    auto reply = nlohmann::json::parse(call(result));

    EXPECT_EQ(reply["code"], 400);
    // Names the file without its folder.
    EXPECT_EQ(reply["message"], "文件已不存在：结果 #1.mp4");
    EXPECT_EQ(file_manager.shown(), "");
    EXPECT_FALSE(fs::exists(opened()));
}
