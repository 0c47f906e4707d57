// Helpers shared by the unit and integration tests.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/codec.h"
#include "app/diagnostics.h"
#include "call/event_sink.h"
#include "platform/dialogs.h"

// The program's printed diagnostics (app/diagnostics.h), read by a test:
// capture_diagnostics starts taking them, captured_diagnostics stops and
// returns what came meanwhile.
inline std::unique_ptr<DiagnosticsTo>& diagnostics_redirect() {
    static std::unique_ptr<DiagnosticsTo> redirect;
    return redirect;
}
inline std::ostringstream& diagnostics_text() {
    static std::ostringstream text;
    return text;
}
inline void capture_diagnostics() {
    diagnostics_text().str("");
    diagnostics_redirect() =
        std::make_unique<DiagnosticsTo>(diagnostics_text(), diagnostics_text());
}
inline std::string captured_diagnostics() {
    diagnostics_redirect().reset();
    return diagnostics_text().str();
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A fresh temporary folder, removed with everything in it at the end.
class TempDir {
  public:
    explicit TempDir(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
        std::string pattern = (base / "vt-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The pid of a process that has ended and been waited for: no process has it.
inline pid_t ended_pid() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// Sets an environment variable for the holder's lifetime.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        const char* old = std::getenv(name);
        if (old != nullptr) saved_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (saved_)
            setenv(name_, saved_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> saved_;
};

// Points the settings folder, and the state folder beside it, at a temporary
// folder for the test's lifetime.
class TempConfigHome : public TempDir {
  public:
    std::filesystem::path config_file() const { return path() / "CyingVideoTools" / "config.json"; }
    std::filesystem::path state_folder() const { return path() / "state"; }

  private:
    ScopedEnv config_{"XDG_CONFIG_HOME", path().string()};
    ScopedEnv state_{"XDG_STATE_HOME", (path() / "state").string()};
};

struct RecordedEvent {
    std::string name;
    std::string payload;
    nlohmann::ordered_json json() const { return nlohmann::ordered_json::parse(payload); }
};

// Keeps every event; safe to use from the runner's reader thread.
class RecordingSink : public EventSink {
  public:
    void emit(const std::string& event, const std::string& payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back({event, payload});
    }
    std::vector<RecordedEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The "args" of every "message" event whose obj is the given kind.
    std::vector<std::string> message_args(const std::string& obj) const {
        return message_members(obj, "args");
    }
    // Their "data": for an "error", the tool's own line behind the reason.
    std::vector<std::string> message_data(const std::string& obj) const {
        return message_members(obj, "data");
    }

  private:
    std::vector<std::string> message_members(const std::string& obj, const char* member) const {
        std::vector<std::string> out;
        for (const auto& event : events()) {
            if (event.name != "message") continue;
            auto record = event.json();
            if (record["obj"] == obj) out.push_back(record[member].get<std::string>());
        }
        return out;
    }

    mutable std::mutex mutex_;
    std::vector<RecordedEvent> events_;
};

// Dialogs that give prepared answers in order; nullopt stands for "cancelled".
class ScriptedDialogs : public Dialogs {
  public:
    std::deque<std::optional<std::vector<std::string>>> file_answers;
    std::deque<std::optional<std::string>> folder_answers;
    std::vector<FileFilter> filters_seen;

    std::optional<std::vector<std::string>> choose_files(const FileFilter& filter) override {
        filters_seen.push_back(filter);
        if (file_answers.empty()) return std::nullopt;
        auto answer = file_answers.front();
        file_answers.pop_front();
        return answer;
    }
    std::optional<std::string> choose_folder() override {
        if (folder_answers.empty()) return std::nullopt;
        auto answer = folder_answers.front();
        folder_answers.pop_front();
        return answer;
    }
};

// The decoded payload record of a reply envelope (null when it has no data).
inline nlohmann::ordered_json decode_payload(const std::string& reply) {
    auto envelope = nlohmann::ordered_json::parse(reply);
    if (envelope["data"].is_null()) return nullptr;
    auto text = base64_decode(envelope["data"].get<std::string>());
    return text ? nlohmann::ordered_json::parse(*text) : nullptr;
}

// The "obj" text of a reply's payload ("<none>" when there is no payload).
inline std::string decode_obj(const std::string& reply) {
    auto payload = decode_payload(reply);
    return payload.is_null() ? "<none>" : payload["obj"].get<std::string>();
}
