#include "cli/run_verbs.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "app/byte_text.h"
#include "app/codec.h"
#include "app/diagnostics.h"
#include "app/json_text.h"
#include "app/logging.h"
#include "app/text.h"
#include "cli/file_list.h"
#include "cli/job_runner.h"
#include "cli/reporters.h"
#include "cli/verbs.h"
#include "media/probe/describe.h"
#include "platform/folders.h"
#include "platform/processors.h"

namespace fs = std::filesystem;

namespace {

// Whether a file's description entry holds its facts (an entry of a file
// that could not be read holds why instead).
bool has_facts(const nlohmann::json& entry) {
    return entry.is_object() && entry.contains("facts") && entry.at("facts").is_object();
}

// The kind of failure a file's description entry tells: the kind it failed
// as where it could not be read, else the builders refused the job.
std::string failure_of(const nlohmann::json& entry) {
    if (entry.is_object() && entry.contains("error")) return entry.value("kind", "failed");
    return kind_name(FailureKind::refused);
}

// Blocks the stop signals in every thread from here on; one thread waits
// for them, marks the run stopped and tells the hook. SIGPIPE is blocked
// too: a standard output that went away shows as a failed write, and the
// run then stops the same way (see output_lost).
class StopSignals {
  public:
    StopSignals() {
        sigemptyset(&set_);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, kOutputLost, kEnded}) sigaddset(&set_, signal);
        sigset_t blocked = set_;
        sigaddset(&blocked, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
        waiter_ = std::thread([this] {
            for (;;) {
                int signal = 0;
                sigwait(&set_, &signal);
                if (signal == kEnded) return;
                stop(signal == kOutputLost);
            }
        });
    }

    ~StopSignals() {
        pthread_kill(waiter_.native_handle(), kEnded);
        waiter_.join();
        for (int fd : wake_)
            if (fd >= 0) close(fd);
    }

    // Called once the run stops, on the waiting thread (at once when it has
    // stopped already); nullptr takes the hook away.
    void on_stop(std::function<void(bool output_lost)> hook) {
        std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
        if (stopped_ && hook_) hook_(output_lost_);
    }

    // Standard output went away: the run stops as if interrupted. Any
    // thread, any lock held: the stop itself happens on the waiting thread.
    void output_lost() { pthread_kill(waiter_.native_handle(), kOutputLost); }

    bool stopped() const { return stopped_; }
    bool lost_output() const { return output_lost_; }
    // Turns readable once the run has stopped.
    int stop_fd() const { return wake_[0]; }

  private:
    static constexpr int kOutputLost = SIGUSR1;
    static constexpr int kEnded = SIGUSR2;

    void stop(bool output_lost) {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        output_lost_ = output_lost;
        stopped_ = true;
        if (wake_[1] >= 0) [[maybe_unused]]
            auto ignored = write(wake_[1], "x", 1);
        if (hook_) hook_(output_lost);
    }

    sigset_t set_;
    int wake_[2] = {-1, -1};
    std::mutex mutex_;
    std::function<void(bool)> hook_;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> output_lost_{false};
    std::thread waiter_;
};

// The files of the invocation: those named, the lists behind "-" and
// --files-from, as given (bytes, not necessarily UTF-8). The reading ends
// early at a bound or a stop.
Result<std::vector<std::string>> gather_files(const Invocation& invocation, StopSignals& stop,
                                              Language language, bool& stopped) {
    std::vector<std::string> files;
    bool stdin_read = false;
    auto read_named_list = [&](const std::string& name) -> Status {
        int fd = STDIN_FILENO;
        if (name == "-") {
            if (stdin_read) return done();
            stdin_read = true;
        } else {
            fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return fail(say(language, Text::FileListUnreadable,
                                shown_name(name) + ": " + std::strerror(errno)));
        }
        ListReading read = read_file_list(fd, stop.stop_fd(), files);
        if (fd != STDIN_FILENO) close(fd);
        std::string where = name == "-" ? "-" : shown_name(name);
        switch (read.fault) {
            case ListFault::none:
                return done();
            case ListFault::stopped:
                stopped = true;
                return fail("");
            case ListFault::unreadable:
                return fail(say(language, Text::FileListUnreadable, where + ": " + read.error));
            case ListFault::too_many:
                return fail(say(language, Text::FileListTooLong, kMaxListedFiles));
            case ListFault::name_too_long:
                return fail(where + ": " +
                            say(language, Text::FileListNameTooLong, read.line, kMaxNameBytes));
            case ListFault::nul_byte:
                return fail(where + ": " + say(language, Text::FileListNulByte, read.line));
        }
        return done();
    };
    for (const auto& file : invocation.files) {
        if (file != "-") {
            if (files.size() >= kMaxListedFiles)
                return fail(say(language, Text::FileListTooLong, kMaxListedFiles));
            if (file.size() > kMaxNameBytes)
                return fail(say(language, Text::NameTooLong, shown_name(file.substr(0, 64)) + "…",
                                kMaxNameBytes));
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

// Purely textual apart from the current folder: links are not resolved and the file need not
// exist. From /v/clips, "../a.mp4" becomes "/v/clips/../a.mp4" and then "/v/a.mp4". If the current
// folder cannot be read the path comes back as given.
std::string absolute(const std::string& path) {
    std::error_code ignored;
    fs::path full = fs::absolute(path, ignored);
    return full.empty() ? path : full.lexically_normal().string();
}

// Gateway arguments are texts: records and lists travel as JSON.
std::string arg_text(const nlohmann::json& value) {
    if (value.is_null()) return "";
    if (value.is_string()) return value.get<std::string>();
    return dump_compact(value);
}

// Names as the gateway and the builders take them (app/byte_text.h).
nlohmann::json texts_of_names(const std::vector<std::string>& names) {
    nlohmann::json texts = nlohmann::json::array();
    for (const auto& name : names) texts.push_back(text_of_name(name));
    return texts;
}

// Expects an array of at least three elements, the command's name and two arguments, with null for
// an argument that is not used.
GatewayCall call_of(const nlohmann::json& command) {
    return GatewayCall{command[0].get<std::string>(), arg_text(command[1]), arg_text(command[2])};
}

// The result in a reply envelope ({code, data: base64 of {obj}}), or why there is none.
Result<nlohmann::json> reply_result(const std::string& reply) {
    // With exceptions turned off, bad JSON yields a discarded value, which is not an object and so
    // takes the same way out as a reply of the wrong shape.
    auto envelope = nlohmann::json::parse(reply, nullptr, false);
    if (!envelope.is_object()) return fail("无法读取回复");
    if (envelope.value("code", 0) != 200) {
        std::string message = envelope.value("message", "");
        return fail(message.empty() ? "无法读取回复" : message);
    }
    // Indexing a missing "data" inserts null, so an absent field and one that is not a string both
    // become nullopt and end in the failure below.
    auto data = envelope["data"].is_string() ? base64_decode(envelope["data"].get<std::string>())
                                             : std::nullopt;
    auto payload = data ? nlohmann::json::parse(*data, nullptr, false) : nlohmann::json();
    if (!payload.is_object()) return fail("无法读取回复");
    // A payload without "obj" gives null, which is still a success here; callers check for the
    // type they need.
    nlohmann::json obj = payload["obj"];
    if (obj.is_string()) {
        // Some results are JSON written into a string. Only objects and arrays are unpacked:
        // "[1,2]" becomes an array, while a path, or a text such as "12", stays the string it was.
        // prepare_watermark() depends on that for its file path.
        auto parsed = nlohmann::json::parse(obj.get<std::string>(), nullptr, false);
        if (parsed.is_object() || parsed.is_array()) return parsed;
    }
    return obj;
}

class Verbs {
  public:
    Verbs(const Invocation& invocation, Language language, JobScript& script, StopSignals& stop)
        : invocation_(invocation),
          language_(language),
          script_(script),
          runner_(script),
          stop_(stop) {}

    ~Verbs() { stop_.on_stop(nullptr); }

    int run(const std::vector<std::string>& labels) {
        labels_ = labels;
        for (const auto& label : labels) files_.push_back(absolute(label));
        reporter_ =
            make_reporter(report_style(invocation_.json, isatty(STDOUT_FILENO) == 1), language_,
                          labels_, std::cout, std::cerr, [this] { stop_.output_lost(); });
        stop_.on_stop([this](bool output_lost) {
            if (!output_lost) reporter_->note(say(language_, Text::Interrupted));
            runner_.cancel_all();
        });
        const std::string& verb = invocation_.verb;
        if (verb == "info") return info();
        if (verb == "merge") return merge();
        return each_file();
    }

  private:
    // Facts of every file by its path, a few files a command so that a stop
    // is heard between them; none once the run has stopped. The commands run
    // side by side, as many as there are processors: the jobs wait for all
    // of them, and each is mostly the tool's own start.
    std::map<std::string, nlohmann::json> describe(const std::vector<std::string>& paths) {
        std::vector<std::vector<std::string>> groups;
        for (size_t first = 0; first < paths.size(); first += kFilesPerDescription)
            groups.emplace_back(
                paths.begin() + first,
                paths.begin() + std::min(paths.size(), first + kFilesPerDescription));
        std::vector<nlohmann::json> answers(groups.size());
        std::atomic<size_t> next{0};
        auto work = [&] {
            for (size_t k = next++; k < groups.size() && !stop_.stopped(); k = next++) {
                // A reply of an unexpected shape leaves its files undescribed
                // (each then fails alone); it never ends a helper thread.
                try {
                    if (auto result = reply_result(runner_.call(
                            {"describe_media", arg_text(texts_of_names(groups[k])), ""})))
                        answers[k] = std::move(*result);
                } catch (const nlohmann::json::exception&) {
                }
            }
        };
        std::vector<std::thread> helpers;
        size_t at_once = std::min<size_t>(groups.size(), usable_processors());
        for (size_t k = 1; k < at_once; ++k) helpers.emplace_back(work);
        work();
        for (auto& helper : helpers) helper.join();
        std::map<std::string, nlohmann::json> facts;
        for (const auto& answer : answers) {
            if (!answer.is_array()) continue;
            for (const auto& entry : answer)
                if (auto path = entry.find("filepath"); path != entry.end() && path->is_string())
                    facts[name_of_text(path->get<std::string>())] = entry;
        }
        return facts;
    }

    // Every file ends as cancelled: the run stopped before its jobs.
    int cancelled_before_jobs() {
        std::vector<JobEnd> ends(files_.size(), JobEnd{JobEnd::Kind::Cancelled, {}, {}, {}});
        for (size_t i = 0; i < files_.size(); ++i) reporter_->ended(i, ends[i]);
        return finish(ends);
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
        nlohmann::json request{{"id", id}, {"filepath", text_of_name(files_[i])}, {"facts", facts}};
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

    // The builders' own texts (a conversion's plan) come in the verbs' language.
    nlohmann::json ask(const std::string& builder, nlohmann::json request) {
        request["lang"] = language_ == Language::English ? "en" : "zh-CN";
        auto answer = script_.ask(builder, request);
        if (!answer) return {{"error", say(language_, Text::InternalError, answer.error())}};
        return *answer;
    }

    // A watermark's picture in full, as it is described and sent with every
    // job; "" for a text watermark.
    std::string watermark_picture() {
        nlohmann::json& values = invocation_.values["values"];
        if (values["type"] == "text") return "";
        std::string image = absolute(values["img"]["filepath"].get<std::string>());
        values["img"]["filepath"] = text_of_name(image);
        return image;
    }

    // A watermark's text or picture, once for every file; the picture's
    // facts come with the files'.
    bool prepare_watermark(const std::string& image, std::map<std::string, nlohmann::json>& facts) {
        if (image.empty()) {
            const nlohmann::json& values = invocation_.values["values"];
            auto path = reply_result(runner_.call({"watermark_text", values["text"]["text"], ""}));
            if (!path || !path->is_string()) {
                reporter_->note(say(language_, Text::InternalError, path ? "" : path.error()));
                return false;
            }
            text_file_ = path->get<std::string>();
            return true;
        }
        const nlohmann::json& found = facts[image];
        if (!has_facts(found)) {
            std::string why = found.is_object() ? found.value("error", "") : "";
            reporter_->note(say(language_, Text::Failed, shown_name(image),
                                why.empty() ? "无法读取媒体信息" : why));
            return false;
        }
        image_facts_ = found["facts"];
        return true;
    }

    int each_file() {
        bool watermark = invocation_.values.value("act", "") == "watermark";
        std::string image = watermark ? watermark_picture() : "";
        std::map<std::string, nlohmann::json> facts;
        if (invocation_.verb != "split" && invocation_.verb != "cut") {
            // One description for the files and the picture laid over them.
            std::vector<std::string> described = files_;
            if (!image.empty()) described.push_back(image);
            facts = describe(described);
        }
        if (stop_.stopped()) return cancelled_before_jobs();
        if (watermark && !prepare_watermark(image, facts)) return 1;
        std::vector<Job> jobs;
        std::vector<size_t> job_files;
        std::vector<JobEnd> ends(files_.size());
        std::vector<bool> planned(files_.size(), false);
        for (size_t i = 0; i < files_.size(); ++i) {
            // An answer of an unexpected shape fails its file, never the batch.
            try {
                nlohmann::json answer = plan(i, facts[files_[i]]);
                if (answer.contains("command")) {
                    jobs.push_back(
                        Job{labels_[i], call_of(answer["command"]), answer.value("plan", "")});
                    job_files.push_back(i);
                    planned[i] = true;
                } else {
                    ends[i].reason = answer.value("error", "");
                    ends[i].detail = answer.value("detail", "");
                    ends[i].failure = failure_of(facts[files_[i]]);
                }
            } catch (const nlohmann::json::exception& fault) {
                ends[i].reason = say(language_, Text::InternalError, fault.what());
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
                    return refuse_merge(say(language_, Text::OutputExists, shown_name(output)));
                }
            }
        }
        auto check =
            reply_result(runner_.call({"merge_check",
                                       arg_text(nlohmann::json{{"files", texts_of_names(files_)},
                                                               {"dir", text_of_name(dir)}}),
                                       ""}));
        nlohmann::json answer =
            ask("mergeJob", {{"files", texts_of_names(files_)},
                             {"dir", text_of_name(dir)},
                             {"convert", invocation_.values.value("convert", false)},
                             {"check", check ? *check : nlohmann::json()}});
        if (!answer.contains("command")) {
            if (answer.value("needsConvert", false))
                reporter_->note(say(language_, Text::MergeNeedsConvert));
            return refuse_merge(answer.value("error", check ? "" : check.error()));
        }
        std::string planned = name_of_text(answer.value("output", ""));
        if (!rename_to.empty() &&
            fs::path(planned).extension() != fs::path(rename_to).extension()) {
            return refuse_merge(say(language_, Text::MergeExtension,
                                    planned.empty() ? "" : fs::path(planned).extension().string()));
        }
        // The check's plan line, worded by the page's builders in the verbs' language.
        std::vector<Job> jobs{
            Job{labels_.front(), call_of(answer["command"]), answer.value("summary", "")}};
        RenamingWatcher watcher(*reporter_, rename_to, language_);
        return finish(runner_.run(jobs, 1, watcher));
    }

    int refuse_merge(const std::string& reason) {
        JobEnd end;
        end.reason = reason;
        end.failure = kind_name(FailureKind::refused);
        reporter_->ended(0, end);
        return finish({end});
    }

    int info() {
        auto facts = describe(files_);
        if (stop_.stopped()) return cancelled_before_jobs();
        std::vector<JobEnd> ends(files_.size());
        for (size_t i = 0; i < files_.size(); ++i) {
            const nlohmann::json& entry = facts[files_[i]];
            if (stop_.stopped() || !std::cout) {
                ends[i].kind = JobEnd::Kind::Cancelled;
                reporter_->ended(i, ends[i]);
            } else if (has_facts(entry)) {
                ends[i].kind = JobEnd::Kind::Done;
                show_facts(i, entry["facts"]);
            } else {
                ends[i].reason = entry.is_object() ? entry.value("error", "") : "";
                if (ends[i].reason.empty()) ends[i].reason = "无法读取媒体信息";
                ends[i].detail = entry.is_object() ? entry.value("detail", "") : "";
                ends[i].failure = failure_of(entry);
                reporter_->ended(i, ends[i]);
            }
        }
        // A list of facts needs no counts, unless it was cut short.
        if (!std::cout) stop_.output_lost();
        return finish(ends, stop_.stopped() || !std::cout);
    }

    void show_facts(size_t i, const nlohmann::json& facts) {
        if (invocation_.json) {
            nlohmann::ordered_json line{
                {"event", "info"}, {"file", text_of_name(labels_[i])}, {"facts", facts}};
            std::cout << json_with_byte_escapes(dump_compact(line)) << std::endl;
            return;
        }
        auto number = [](const nlohmann::json& value, const char* key) {
            return value.contains(key) && value[key].is_number() ? value[key].dump() : "?";
        };
        std::cout << shown_name(labels_[i]) << '\n';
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

    // Whatever is neither done nor cancelled counts as failed. Cancelled jobs also spoil the
    // status: two done and one cancelled out of three returns 1.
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
        void planned(size_t job, const std::string& text) override { to_.planned(job, text); }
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
                int why = errno;
                to_.note(why == EEXIST ? say(language_, Text::OutputExists, shown_name(name_))
                                       : say(language_, Text::ResultKeepsName, shown_name(name_),
                                             std::strerror(why), shown_name(end.outputs[0])));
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
        void planned(size_t job, const std::string& text) override {
            to_.planned(files_[job], text);
        }
        void started(size_t job) override { to_.started(files_[job]); }
        void progressed(size_t job, double percent, std::optional<double> left) override {
            to_.progressed(files_[job], percent, left);
        }
        void ended(size_t job, const JobEnd& end) override { to_.ended(files_[job], end); }

      private:
        JobWatcher& to_;
        // Borrowed, not copied: the vector has to outlive the watcher and stay unchanged during
        // the run.
        const std::vector<size_t>& files_;
    };

    // A copy, because prepare_watermark() rewrites the picture's path in it.
    Invocation invocation_;
    Language language_;
    JobScript& script_;
    JobRunner runner_;
    StopSignals& stop_;
    std::unique_ptr<Reporter> reporter_;
    std::vector<std::string> labels_;
    std::vector<std::string> files_;
    // Set for a text watermark alone; being non-empty is also what tells each_file() to delete the
    // file.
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

    bool stopped = false;
    auto files = gather_files(invocation, stop, language, stopped);
    auto stopped_early = [&] {
        std::cerr << say(language, Text::Interrupted) << '\n'
                  << say(language, Text::Summary, 0, 0, files ? files->size() : 0) << std::endl;
        return 1;
    };
    if (stopped) return stopped_early();
    if (!files) {
        std::cerr << say(language, Text::UsageError, files.error()) << std::endl;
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
    if (stop.stopped()) return stopped_early();
    try {
        return Verbs(invocation, language, *script, stop).run(*files);
    } catch (const std::exception& fault) {
        // The last guard: a reason and a status, never an abort.
        std::cerr << say(language, Text::InternalError, fault.what()) << std::endl;
        return 1;
    }
}
