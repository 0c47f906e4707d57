#include "cli/run_verbs.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <thread>

#include "app/codec.h"
#include "app/diagnostics.h"
#include "app/logging.h"
#include "cli/job_runner.h"
#include "cli/reporters.h"
#include "cli/verbs.h"
#include "platform/folders.h"

namespace fs = std::filesystem;

namespace {

// The files of the invocation: those named, the lists behind "-" and
// --files-from, as absolute paths (the native side names results beside them).
Result<std::vector<std::string>> gather_files(const Invocation& invocation) {
    std::vector<std::string> files;
    auto read_list = [&](std::istream& in) {
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) files.push_back(line);
        }
    };
    bool stdin_read = false;
    auto read_named_list = [&](const std::string& name) -> Result<bool> {
        if (name == "-") {
            if (!stdin_read) read_list(std::cin);
            stdin_read = true;
            return true;
        }
        std::ifstream list(name);
        if (!list) return fail(name + ": " + std::strerror(errno));
        read_list(list);
        return true;
    };
    for (const auto& file : invocation.files) {
        if (file != "-") {
            files.push_back(file);
        } else if (auto read = read_named_list(file); !read) {
            return fail(read.error());
        }
    }
    if (!invocation.files_from.empty()) {
        if (auto read = read_named_list(invocation.files_from); !read) return fail(read.error());
    }
    return files;
}

std::string absolute(const std::string& path) {
    std::error_code ignored;
    fs::path full = fs::absolute(path, ignored);
    return full.empty() ? path : full.lexically_normal().string();
}

// Gateway arguments are texts: records and lists travel as JSON.
std::string arg_text(const nlohmann::json& value) {
    if (value.is_null()) return "";
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

GatewayCall call_of(const nlohmann::json& command) {
    return GatewayCall{command[0].get<std::string>(), arg_text(command[1]), arg_text(command[2])};
}

// The result in a reply envelope ({code, data: base64 of {obj}}), or why there is none.
Result<nlohmann::json> reply_result(const std::string& reply) {
    auto envelope = nlohmann::json::parse(reply, nullptr, false);
    if (!envelope.is_object()) return fail("无法读取回复");
    if (envelope.value("code", 0) != 200) {
        std::string message = envelope.value("message", "");
        return fail(message.empty() ? "无法读取回复" : message);
    }
    auto data = envelope["data"].is_string() ? base64_decode(envelope["data"].get<std::string>())
                                             : std::nullopt;
    auto payload = data ? nlohmann::json::parse(*data, nullptr, false) : nlohmann::json();
    if (!payload.is_object()) return fail("无法读取回复");
    nlohmann::json obj = payload["obj"];
    if (obj.is_string()) {
        auto parsed = nlohmann::json::parse(obj.get<std::string>(), nullptr, false);
        if (parsed.is_object() || parsed.is_array()) return parsed;
    }
    return obj;
}

// Blocks the stop signals in every thread from here on; one thread waits for
// them and cancels the jobs.
class StopSignals {
  public:
    StopSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGHUP);
        sigaddset(&set_, SIGUSR2);  // our own: the work has ended
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    }

    void watch(std::function<void()> on_stop) {
        waiter_ = std::thread([this, on_stop = std::move(on_stop)] {
            int signal = 0;
            sigwait(&set_, &signal);
            if (signal != SIGUSR2) on_stop();
        });
    }

    ~StopSignals() {
        if (waiter_.joinable()) {
            pthread_kill(waiter_.native_handle(), SIGUSR2);
            waiter_.join();
        }
    }

  private:
    sigset_t set_;
    std::thread waiter_;
};

class Verbs {
  public:
    Verbs(const Invocation& invocation, Language language, JobScript& script, StopSignals& stop)
        : invocation_(invocation),
          language_(language),
          script_(script),
          runner_(script),
          stop_(stop) {}

    int run(const std::vector<std::string>& labels) {
        labels_ = labels;
        for (const auto& label : labels) files_.push_back(absolute(label));
        reporter_ = make_reporter(report_style(invocation_.json, isatty(STDOUT_FILENO) == 1),
                                  language_, labels_, std::cout, std::cerr);
        stop_.watch([this] {
            reporter_->note(say(language_, Text::Interrupted));
            runner_.cancel_all();
        });
        const std::string& verb = invocation_.verb;
        if (verb == "info") return info();
        if (verb == "merge") return merge();
        return each_file();
    }

  private:
    // Facts of every file by its path, from one describing command.
    std::map<std::string, nlohmann::json> describe(const std::vector<std::string>& paths) {
        std::map<std::string, nlohmann::json> facts;
        auto result =
            reply_result(runner_.call({"describe_media", nlohmann::json(paths).dump(), ""}));
        if (!result || !result->is_array()) return facts;
        for (const auto& entry : *result) facts[entry.value("filepath", "")] = entry;
        return facts;
    }

    // The builder's answer for one file: the job, or why there is none.
    nlohmann::json plan(size_t i, const nlohmann::json& entry) {
        const nlohmann::json& values = invocation_.values;
        nlohmann::json facts =
            entry.is_object() ? entry.value("facts", nlohmann::json()) : nlohmann::json();
        // A split and a cut read their file themselves.
        if (facts.is_null() && invocation_.verb != "split" && invocation_.verb != "cut") {
            std::string error = entry.is_object() ? entry.value("error", "") : "";
            return {{"error", error.empty() ? "无法读取媒体信息" : error},
                    {"detail", entry.is_object() ? entry.value("detail", "") : ""}};
        }
        std::string id = "cli-" + std::to_string(i + 1);
        const std::string& verb = invocation_.verb;
        nlohmann::json request{{"id", id}, {"filepath", files_[i]}, {"facts", facts}};
        if (verb == "convert") {
            request["format"] = values["to"];
            return ask("convertJob", request);
        }
        if (verb == "split") {
            request["every"] = values["every"];
            request["mode"] = values["mode"];
            return ask("splitJob", request);
        }
        if (verb == "cut") {
            request.update(values);
            return ask("cutJob", request);
        }
        request["act"] = values["act"];
        request["values"] = values["values"];
        request["textFile"] = text_file_;
        request["image"] = image_facts_;
        return ask("changeJob", request);
    }

    nlohmann::json ask(const std::string& builder, const nlohmann::json& request) {
        auto answer = script_.ask(builder, request);
        if (!answer) return {{"error", say(language_, Text::InternalError, answer.error())}};
        return *answer;
    }

    // A watermark's text or picture, once for every file.
    bool prepare_watermark() {
        const nlohmann::json& values = invocation_.values["values"];
        if (values["type"] == "text") {
            auto path = reply_result(runner_.call({"watermark_text", values["text"]["text"], ""}));
            if (!path || !path->is_string()) {
                reporter_->note(say(language_, Text::InternalError, path ? "" : path.error()));
                return false;
            }
            text_file_ = path->get<std::string>();
            return true;
        }
        std::string image = absolute(values["img"]["filepath"].get<std::string>());
        invocation_.values["values"]["img"]["filepath"] = image;
        auto found = describe({image})[image];
        if (!found.is_object() || !found["facts"].is_object()) {
            std::string why = found.is_object() ? found.value("error", "") : "";
            reporter_->note(say(language_, Text::Failed,
                                values["img"]["filepath"].get<std::string>(),
                                why.empty() ? "无法读取媒体信息" : why));
            return false;
        }
        image_facts_ = found["facts"];
        return true;
    }

    int each_file() {
        bool watermark = invocation_.values.value("act", "") == "watermark";
        if (watermark && !prepare_watermark()) return 1;
        std::map<std::string, nlohmann::json> facts;
        if (invocation_.verb != "split" && invocation_.verb != "cut") facts = describe(files_);
        std::vector<Job> jobs;
        std::vector<size_t> job_files;
        std::vector<JobEnd> ends(files_.size());
        std::vector<bool> planned(files_.size(), false);
        for (size_t i = 0; i < files_.size(); ++i) {
            nlohmann::json answer = plan(i, facts[files_[i]]);
            if (answer.contains("command")) {
                jobs.push_back(Job{labels_[i], call_of(answer["command"])});
                job_files.push_back(i);
                planned[i] = true;
            } else {
                ends[i].reason = answer.value("error", "");
                ends[i].detail = answer.value("detail", "");
            }
        }
        // Files that cannot be worked on are told first, under their own names.
        for (size_t i = 0; i < files_.size(); ++i) {
            if (!planned[i]) reporter_->ended(i, ends[i]);
        }
        ShiftedWatcher watcher(*reporter_, job_files);
        auto job_ends = runner_.run(jobs, invocation_.jobs, watcher);
        for (size_t k = 0; k < job_ends.size(); ++k) ends[job_files[k]] = job_ends[k];
        if (!text_file_.empty()) std::remove(text_file_.c_str());
        return finish(ends);
    }

    int merge() {
        std::string output = invocation_.values.value("output", "");
        std::string dir;
        std::string rename_to;
        if (!output.empty()) {
            std::error_code error;
            if (fs::is_directory(output, error)) {
                dir = absolute(output);
            } else {
                rename_to = absolute(output);
                dir = fs::path(rename_to).parent_path().string();
                if (fs::exists(fs::symlink_status(rename_to, error))) {
                    return refuse_merge(say(language_, Text::OutputExists, output));
                }
            }
        }
        auto check = reply_result(runner_.call(
            {"merge_check", nlohmann::json{{"files", files_}, {"dir", dir}}.dump(), ""}));
        nlohmann::json answer =
            ask("mergeJob", {{"files", files_},
                             {"dir", dir},
                             {"convert", invocation_.values.value("convert", false)},
                             {"check", check ? *check : nlohmann::json()}});
        if (!answer.contains("command")) {
            if (answer.value("needsConvert", false))
                reporter_->note(say(language_, Text::MergeNeedsConvert));
            return refuse_merge(answer.value("error", check ? "" : check.error()));
        }
        std::string planned = answer.value("output", "");
        if (!rename_to.empty() &&
            fs::path(planned).extension() != fs::path(rename_to).extension()) {
            return refuse_merge(say(language_, Text::MergeExtension,
                                    planned.empty() ? "" : fs::path(planned).extension().string()));
        }
        std::vector<Job> jobs{Job{labels_.front(), call_of(answer["command"])}};
        RenamingWatcher watcher(*reporter_, rename_to, language_);
        return finish(runner_.run(jobs, 1, watcher));
    }

    int refuse_merge(const std::string& reason) {
        JobEnd end;
        end.reason = reason;
        reporter_->ended(0, end);
        return finish({end});
    }

    int info() {
        auto facts = describe(files_);
        std::vector<JobEnd> ends(files_.size());
        for (size_t i = 0; i < files_.size(); ++i) {
            const nlohmann::json& entry = facts[files_[i]];
            if (entry.is_object() && entry["facts"].is_object()) {
                ends[i].kind = JobEnd::Kind::Done;
                show_facts(i, entry["facts"]);
            } else {
                ends[i].reason = entry.is_object() ? entry.value("error", "") : "";
                if (ends[i].reason.empty()) ends[i].reason = "无法读取媒体信息";
                ends[i].detail = entry.is_object() ? entry.value("detail", "") : "";
                reporter_->ended(i, ends[i]);
            }
        }
        return finish(ends, false);
    }

    void show_facts(size_t i, const nlohmann::json& facts) {
        if (invocation_.json) {
            std::cout
                << nlohmann::json{{"event", "info"}, {"file", labels_[i]}, {"facts", facts}}.dump()
                << std::endl;
            return;
        }
        auto number = [](const nlohmann::json& value, const char* key) {
            return value.contains(key) && value[key].is_number() ? value[key].dump() : "?";
        };
        std::cout << labels_[i] << '\n';
        std::cout << "  " << say(language_, Text::InfoDuration) << ": " << number(facts, "duration")
                  << " s\n";
        const auto& video = facts["video"];
        std::cout << "  " << say(language_, Text::InfoVideo) << ": ";
        if (video.is_object()) {
            std::cout << video.value("codec", "?") << ' ' << number(video, "width") << 'x'
                      << number(video, "height") << ' ' << number(video, "frameRate") << " fps "
                      << video.value("pixelFormat", "") << '\n';
        } else {
            std::cout << say(language_, Text::InfoNone) << '\n';
        }
        const auto& audio = facts["audio"];
        std::cout << "  " << say(language_, Text::InfoAudio) << ": ";
        if (audio.is_object()) {
            std::cout << audio.value("codec", "?") << ' ' << number(audio, "sampleRate") << " Hz "
                      << audio.value("layout", "") << '\n';
        } else {
            std::cout << say(language_, Text::InfoNone) << '\n';
        }
        std::cout << std::flush;
    }

    int finish(const std::vector<JobEnd>& ends, bool with_summary = true) {
        size_t done = 0, failed = 0, cancelled = 0;
        for (const auto& end : ends) {
            if (end.kind == JobEnd::Kind::Done)
                ++done;
            else if (end.kind == JobEnd::Kind::Cancelled)
                ++cancelled;
            else
                ++failed;
        }
        if (with_summary) reporter_->summary(done, failed, cancelled);
        return done == ends.size() ? 0 : 1;
    }

    // Gives a finished merge the name the user chose, never over an existing file.
    class RenamingWatcher : public JobWatcher {
      public:
        RenamingWatcher(Reporter& to, std::string name, Language language)
            : to_(to), name_(std::move(name)), language_(language) {}
        void started(size_t job) override { to_.started(job); }
        void progressed(size_t job, double percent, std::optional<double> left) override {
            to_.progressed(job, percent, left);
        }
        void ended(size_t job, const JobEnd& end) override {
            if (name_.empty() || end.kind != JobEnd::Kind::Done || end.outputs.size() != 1) {
                return to_.ended(job, end);
            }
            JobEnd renamed = end;
            // A hard link fails on a taken name, where a rename would replace it.
            if (link(end.outputs[0].c_str(), name_.c_str()) == 0) {
                unlink(end.outputs[0].c_str());
                renamed.outputs = {name_};
            } else {
                to_.note(
                    say(language_, Text::OutputExists, name_ + " (" + std::strerror(errno) + ")"));
            }
            to_.ended(job, renamed);
        }

      private:
        Reporter& to_;
        std::string name_;
        Language language_;
    };

    // The runner numbers the jobs it runs; the reporter knows them by file.
    class ShiftedWatcher : public JobWatcher {
      public:
        ShiftedWatcher(JobWatcher& to, const std::vector<size_t>& files) : to_(to), files_(files) {}
        void started(size_t job) override { to_.started(files_[job]); }
        void progressed(size_t job, double percent, std::optional<double> left) override {
            to_.progressed(files_[job], percent, left);
        }
        void ended(size_t job, const JobEnd& end) override { to_.ended(files_[job], end); }

      private:
        JobWatcher& to_;
        const std::vector<size_t>& files_;
    };

    Invocation invocation_;
    Language language_;
    JobScript& script_;
    JobRunner runner_;
    StopSignals& stop_;
    std::unique_ptr<Reporter> reporter_;
    std::vector<std::string> labels_;
    std::vector<std::string> files_;
    std::string text_file_;
    nlohmann::json image_facts_;
};

}  // namespace

int run_verbs(const std::vector<std::string>& words) {
    // Before any thread starts (the script engine's among them), so that an
    // interrupt reaches only the thread that waits for it.
    StopSignals stop;
    Language language = language_from_environment();
    auto read = read_invocation(words, language, std::cout, std::cerr);
    if (std::holds_alternative<int>(read)) return std::get<int>(read);
    const Invocation& invocation = std::get<Invocation>(read);

    auto files = gather_files(invocation);
    if (!files) {
        std::cerr << say(language, Text::UsageError,
                         say(language, Text::FileListUnreadable, files.error()))
                  << std::endl;
        return 2;
    }
    if (files->empty()) {
        std::cerr << say(language, Text::UsageError, say(language, Text::NoFiles)) << '\n'
                  << say(language, Text::UsageHint, invocation.verb) << std::endl;
        return 2;
    }
    // The log goes with the user's state, not into the folder the user is in;
    // the native side's own lines go to it too, not to the terminal.
    silence_logging();
    set_up_logging(program_log_path("cli.log"));
    std::ostream nowhere(nullptr);
    DiagnosticsTo quiet(nowhere, nowhere);

    auto script = JobScript::load();
    if (!script) {
        std::cerr << say(language, Text::InternalError, script.error() + " " + script.detail())
                  << std::endl;
        return 1;
    }
    return Verbs(invocation, language, *script, stop).run(*files);
}
