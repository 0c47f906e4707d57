// Native open dialogs. The window shell shows real ones on the GTK main
// thread; the command-line mode and the tests answer on their own.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct FileFilter {
    std::string name;                     // shown to the user, e.g. "视频文件"
    std::vector<std::string> extensions;  // without the dot
};

class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // Several files may be chosen; nullopt when cancelled.
    virtual std::optional<std::vector<std::string>> choose_files(const FileFilter& filter) = 0;
    // One folder; nullopt when cancelled.
    virtual std::optional<std::string> choose_folder() = 0;
};

// Answers every dialog as cancelled.
class CancellingDialogs : public Dialogs {
  public:
    std::optional<std::vector<std::string>> choose_files(const FileFilter&) override {
        return std::nullopt;
    }
    std::optional<std::string> choose_folder() override { return std::nullopt; }
};
