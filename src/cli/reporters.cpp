/*
 * Turns the events of a batch of jobs into terminal text or JSON lines. The styles take the same
 * calls: news of single jobs while the batch runs, then the closing counts. A job is known by its
 * index into the labels, which is used unchecked, so it must be below their number. Each reporter
 * guards its output with a mutex, because calls can come from different threads: the note about an
 * interrupt, for one, comes from the thread that waits for signals. Each write to out is followed
 * by a check of the stream, and the first failure found runs output_lost.
 */
#include "cli/reporters.h"

#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>

#include "app/byte_text.h"
#include "app/json_text.h"
#include "app/text.h"

namespace {

// The last part of a path as the terminal shows it.
std::string file_name(const std::string& path) {
    // The cut is made on the path as given, before shown_name: "clips/a.mp4" leaves "a.mp4", and a
    // path without a slash stays whole.
    size_t slash = path.find_last_of('/');
    return shown_name(slash == std::string::npos ? path : path.substr(slash + 1));
}

std::string joined(const std::vector<std::string>& paths) {
    std::string text;
    for (const auto& path : paths) text += (text.empty() ? "" : ", ") + shown_name(path);
    return text;
}

// Names in a JSON line, in the program's form (app/byte_text.h).
nlohmann::ordered_json name_texts(const std::vector<std::string>& names) {
    nlohmann::ordered_json texts = nlohmann::ordered_json::array();
    for (const auto& name : names) texts.push_back(text_of_name(name));
    return texts;
}

// Why a job failed, in the user's language: English readers get the tool's
// own words where there are some.
std::string reason_for(const JobEnd& end, Language language) {
    if (language == Language::English && !end.detail.empty()) return end.detail;
    return end.reason;
}

// Watches the writes to standard output: the first that fails is told.
class OutputWatch {
  public:
    explicit OutputWatch(std::function<void()> lost) : lost_(std::move(lost)) {}
    // After a write to out.
    void check(const std::ostream& out) {
        // A failed stream stays failed, so later checks would see the same fault again; gone_ lets
        // only the first one through. The callback runs while the reporter's mutex is held, so it
        // must not call back into a reporter method that locks: that would deadlock. The one the
        // verbs pass only signals another thread.
        if (out || gone_) return;
        gone_ = true;
        if (lost_) lost_();
    }
    bool gone() const { return gone_; }

  private:
    std::function<void()> lost_;
    bool gone_ = false;
};

// What the two text styles share. The public methods take mutex_ and then call the hooks
// clear_line and after_end, so an override of a hook must not lock again. clear_line comes before
// any text, so that a line never lands behind a half-drawn bar.
class ReporterBase : public Reporter {
  public:
    ReporterBase(Language language, std::vector<std::string> labels, std::ostream& out,
                 std::ostream& err, std::function<void()> output_lost)
        : language_(language),
          labels_(std::move(labels)),
          out_(out),
          err_(err),
          watch_(std::move(output_lost)) {}

    void note(const std::string& text) override {
        std::lock_guard lock(mutex_);
        clear_line();
        err_ << text << std::endl;
    }

    void summary(size_t done, size_t failed, size_t cancelled) override {
        std::lock_guard lock(mutex_);
        clear_line();
        // The counts go to err whatever became of out, so they need no check of the watch.
        err_ << say(language_, Text::Summary, done, failed, cancelled) << std::endl;
    }

    void started(size_t) override {}

    void planned(size_t job, const std::string& text) override {
        std::lock_guard lock(mutex_);
        clear_line();
        out_ << say(language_, Text::Plan, shown_name(labels_[job]), text) << std::endl;
        watch_.check(out_);
    }

    void ended(size_t job, const JobEnd& end) override {
        std::lock_guard lock(mutex_);
        clear_line();
        const std::string file = shown_name(labels_[job]);
        if (end.kind == JobEnd::Kind::Done) {
            out_ << say(language_, Text::Done, file, joined(end.outputs)) << std::endl;
            watch_.check(out_);
        } else if (end.kind == JobEnd::Kind::Cancelled) {
            err_ << say(language_, Text::Cancelled, file) << std::endl;
        } else {
            err_ << say(language_, Text::Failed, file, reason_for(end, language_)) << std::endl;
        }
        // Reached for every kind of end: a failed or cancelled job counts as ended just like a
        // finished one.
        after_end(job);
    }

  protected:
    virtual void clear_line() {}
    virtual void after_end(size_t) {}

    std::string left_text(std::optional<double> seconds_left) const {
        return seconds_left ? " " + say(language_, Text::TimeLeft, minutes_seconds(*seconds_left))
                            : "";
    }

    Language language_;
    std::vector<std::string> labels_;
    std::ostream& out_;
    std::ostream& err_;
    OutputWatch watch_;
    std::mutex mutex_;
};

// A line a tenth of the way: "a.mp4: 40% about 0:12 left".
class LineReporter : public ReporterBase {
  public:
    using ReporterBase::ReporterBase;

    void progressed(size_t job, double percent, std::optional<double> seconds_left) override {
        std::lock_guard lock(mutex_);
        int step = static_cast<int>(percent / 10);
        // The last step told for this job; -1 lets step 0 through, so early news gives a "0%"
        // line. A jump from 12 to 47 percent prints only "40%", and a step of 10 is left out
        // because the job's end has its own line.
        auto [place, fresh] = steps_.try_emplace(job, -1);
        if (step <= place->second || step >= 10) return;
        place->second = step;
        out_ << file_name(labels_[job]) << ": " << step * 10 << "%" << left_text(seconds_left)
             << std::endl;
        watch_.check(out_);
    }

  private:
    std::map<size_t, int> steps_;
};

// One line that redraws itself: the whole batch's share, the jobs ended, and
// the newest news of one running job with its time left.
class BarReporter : public ReporterBase {
  public:
    using ReporterBase::ReporterBase;

    void progressed(size_t job, double percent, std::optional<double> seconds_left) override {
        std::lock_guard lock(mutex_);
        // Kept even when nothing is drawn below, so that the next draw, for whichever job, sums
        // up-to-date shares.
        running_[job] = {percent, seconds_left};
        auto now = std::chrono::steady_clock::now();
        // The limit of one redraw in 100 ms is shared by all jobs, not counted for each.
        if (now - drawn_ < std::chrono::milliseconds(100)) return;
        drawn_ = now;
        draw(job);
    }

  protected:
    void clear_line() override {
        if (!shown_) return;
        // Back to the line's start and erase to its end. The flush matters because the text that
        // follows may go to err, which could otherwise reach the terminal before the erasing does.
        out_ << "\r\033[K" << std::flush;
        shown_ = false;
        watch_.check(out_);
    }

    void after_end(size_t job) override {
        // The job's share moves from running_ to ended_, where it counts as a full 100. Both must
        // change together, or the job would be counted twice or not at all.
        running_.erase(job);
        ++ended_;
    }

  private:
    struct Share {
        double percent;
        std::optional<double> left;
    };

    void draw(size_t job) {
        // The batch's share is the mean over all labels, with jobs not yet begun counting as 0.
        // With 4 files, one ended and one at 50 percent, sum is 150 and whole is 37.5, which fills
        // 9 of the 24 cells.
        double sum = 100.0 * static_cast<double>(ended_);
        for (const auto& [_, share] : running_) sum += share.percent;
        double whole = labels_.empty() ? 0 : sum / static_cast<double>(labels_.size());
        constexpr int kWidth = 24;
        int filled = std::clamp(static_cast<int>(std::lround(whole / 100 * kWidth)), 0, kWidth);
        std::string bar;
        for (int i = 0; i < kWidth; ++i) bar += i < filled ? "█" : "░";
        char percent[16];
        std::snprintf(percent, sizeof percent, "%5.1f%%", whole);
        // progressed has just stored this job's share, so the lookup in running_ finds it and adds
        // no empty entry.
        out_ << "\r\033[K" << bar << ' ' << percent << "  " << ended_ << '/' << labels_.size()
             << "  " << file_name(labels_[job]) << left_text(running_[job].left) << std::flush;
        shown_ = true;
        watch_.check(out_);
    }

    std::map<size_t, Share> running_;
    size_t ended_ = 0;
    bool shown_ = false;
    std::chrono::steady_clock::time_point drawn_{};
};

// One JSON object per line and event, all on out.
class JsonReporter : public Reporter {
  public:
    JsonReporter(Language language, std::vector<std::string> labels, std::ostream& out,
                 std::ostream& err, std::function<void()> output_lost)
        : language_(language),
          labels_(std::move(labels)),
          out_(out),
          err_(err),
          watch_(std::move(output_lost)) {}

    void planned(size_t job, const std::string& text) override {
        write({{"event", "plan"}, {"file", label(job)}, {"text", text}});
    }

    void started(size_t job) override { write({{"event", "start"}, {"file", label(job)}}); }

    void progressed(size_t job, double percent, std::optional<double> seconds_left) override {
        nlohmann::ordered_json line{
            {"event", "progress"}, {"file", label(job)}, {"percent", percent}};
        // The key is there even before a rate is known, with null as its value, so every progress
        // line has the same shape.
        line["secondsLeft"] = seconds_left ? nlohmann::ordered_json(*seconds_left) : nullptr;
        write(line);
    }

    void ended(size_t job, const JobEnd& end) override {
        if (end.kind == JobEnd::Kind::Done) {
            write({{"event", "done"}, {"file", label(job)}, {"outputs", name_texts(end.outputs)}});
        } else if (end.kind == JobEnd::Kind::Cancelled) {
            write({{"event", "cancelled"}, {"file", label(job)}});
        } else {
            // For English readers "reason" repeats "detail" when the tool's words are known;
            // otherwise it is the page's reason.
            write({{"event", "failed"},
                   {"file", label(job)},
                   {"reason", reason_for(end, language_)},
                   {"detail", end.detail},
                   {"kind", end.failure}});
        }
    }

    void note(const std::string& text) override { write({{"event", "note"}, {"text", text}}); }

    void summary(size_t done, size_t failed, size_t cancelled) override {
        write({{"event", "summary"}, {"done", done}, {"failed", failed}, {"cancelled", cancelled}});
        // Locked only now, because write takes the same non-recursive mutex itself. The watch is
        // asked after the write, so a summary whose own write fails still reaches err.
        std::lock_guard lock(mutex_);
        if (watch_.gone())
            err_ << say(language_, Text::Summary, done, failed, cancelled) << std::endl;
    }

  private:
    std::string label(size_t job) const { return text_of_name(labels_[job]); }

    // Names not in UTF-8 keep their bytes as \udcXX escapes (app/byte_text.h).
    void write(const nlohmann::ordered_json& line) {
        std::lock_guard lock(mutex_);
        // Once out is lost, later events are dropped.
        if (watch_.gone()) return;
        // The flush in endl hands each event to the reader at once and makes a failed write show
        // in the stream's state before the check.
        out_ << json_with_byte_escapes(dump_compact(line)) << std::endl;
        watch_.check(out_);
    }

    Language language_;
    std::vector<std::string> labels_;
    std::ostream& out_;
    std::ostream& err_;
    OutputWatch watch_;
    std::mutex mutex_;
};

}  // namespace

ReportStyle report_style(bool json, bool out_is_terminal) {
    // A request for JSON wins even on a terminal.
    if (json) return ReportStyle::Json;
    return out_is_terminal ? ReportStyle::Bar : ReportStyle::Lines;
}

// The reporter keeps references to out and err, so both streams must outlive it.
std::unique_ptr<Reporter> make_reporter(ReportStyle style, Language language,
                                        std::vector<std::string> labels, std::ostream& out,
                                        std::ostream& err, std::function<void()> output_lost) {
    switch (style) {
        case ReportStyle::Json:
            return std::make_unique<JsonReporter>(language, std::move(labels), out, err,
                                                  std::move(output_lost));
        case ReportStyle::Bar:
            return std::make_unique<BarReporter>(language, std::move(labels), out, err,
                                                 std::move(output_lost));
        case ReportStyle::Lines:
            break;
    }
    return std::make_unique<LineReporter>(language, std::move(labels), out, err,
                                          std::move(output_lost));
}

std::string minutes_seconds(double seconds) {
    // Rounding up keeps 0.2 seconds from showing as "0:00"; negative values become 0. With 0.0 as
    // the first argument of max, a NaN gives 0 too, as its comparison is false.
    long whole = std::lround(std::ceil(std::max(0.0, seconds)));
    char text[32];
    // Minutes are not carried into hours: 71.2 seconds give "1:12" and 3725 give "62:05".
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}
