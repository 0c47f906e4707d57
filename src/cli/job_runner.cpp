/*
 * Runs a batch of gateway calls on several threads and turns each call's events and reply into one
 * JobEnd. Every job gets its own environment and event sink, so progress and results of parallel
 * jobs do not mix. The sink passes progress through the script to the watcher and keeps the output
 * names; once the gateway returns, end combines these with the reply. One mutex guards the list of
 * running jobs and the cancelled flag, which is how cancel_all reaches jobs under way and holds
 * back those not yet begun.
 */
#include "cli/job_runner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/byte_text.h"
#include "call/api_body.h"
#include "call/event_sink.h"
#include "commands/job_events.h"
#include "gateway/api_gateway.h"
#include "platform/dialogs.h"

namespace {

double now_ms() {
    using namespace std::chrono;
    // A steady clock, so setting the system time cannot distort the script's estimates; the value
    // has meaning only relative to other readings.
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// A text field of an event record, or "" where it holds none.
std::string text_field(const nlohmann::json& record, const char* key) {
    auto found = record.find(key);
    return found != record.end() && found->is_string() ? found->get<std::string>() : "";
}

// One job's events: its progress goes to the watcher, its end is kept.
class JobEvents : public EventSink {
  public:
    JobEvents(JobScript& script, JobWatcher& watcher, size_t index)
        : script_(script), watcher_(watcher), index_(index) {}

    void emit(const std::string& event, const std::string& payload) override {
        if (event != "message") return;
        auto record = nlohmann::json::parse(payload, nullptr, false);
        if (!record.is_object()) return;
        std::string obj = text_field(record, "obj");
        std::string args = text_field(record, "args");
        std::string data = text_field(record, "data");
        // Held while the script and the watcher are called from progress, so neither may emit into
        // this sink in turn.
        std::lock_guard lock(mutex_);
        if (obj == "FFmpegProgress") {
            progress(args);
        } else if (obj == "FFmpegPieces") {
            auto made = nlohmann::json::parse(args, nullptr, false);
            if (made.is_object() && made["pieces"].is_array()) {
                for (const auto& piece : made["pieces"]) {
                    if (piece.is_object())
                        pieces_.push_back(name_of_text(text_field(piece, "path")));
                }
            }
        } else if (obj == "FFmpegResult" || obj == "FFmpegCutProof") {
            // The result's exact name, where the success text drops quotes.
            auto named = nlohmann::json::parse(args, nullptr, false);
            if (named.is_object()) named_ = name_of_text(text_field(named, "path"));
        }
    }

    JobEnd end(const std::string& reply) {
        std::lock_guard lock(mutex_);
        JobEnd end;
        // A finished output decides for success before the reply is read. Exact names go first:
        // the pieces if there are any, then the single result's name, then the name from the
        // progress text.
        if (!output_.empty()) {
            end.kind = JobEnd::Kind::Done;
            end.outputs = !pieces_.empty() ? pieces_
                          : named_.empty() ? std::vector<std::string>{output_}
                                           : std::vector<std::string>{named_};
            return end;
        }
        // The reply says how the job ended; a call refused before any job
        // began says why in its message.
        auto outcome = reply_payload(reply);
        std::string kind =
            outcome && outcome->obj.is_string() ? outcome->obj.get<std::string>() : "";
        if (kind == kJobCancelled) {
            end.kind = JobEnd::Kind::Cancelled;
            return end;
        }
        if (kind == kJobFailed) {
            end.reason = outcome->args.is_string() ? outcome->args.get<std::string>() : "";
            const auto& behind = outcome->data;
            if (behind.is_object()) {
                end.detail = text_field(behind, "detail");
                if (auto named = text_field(behind, "kind"); !named.empty()) end.failure = named;
            }
        } else {
            // No job outcome in the reply, so its envelope is read instead. A message of "success"
            // explains nothing here and is passed over, leaving the fallback reason below.
            auto envelope = nlohmann::json::parse(reply, nullptr, false);
            std::string message = envelope.is_object() ? envelope.value("message", "") : "";
            if (message != "success") end.reason = message;
            end.failure = kind_name(FailureKind::refused);
        }
        // A failure leaves here with some reason, even when the reply was unreadable.
        if (end.reason.empty()) end.reason = "未知错误";
        return end;
    }

  private:
    void progress(const std::string& text) {
        auto read = script_.ask("progressOf", {{"text", text}, {"now", now_ms()}});
        if (!read || !read->is_object()) return;
        // Only the closing progress text names the output; it sets output_, which end takes as the
        // sign of success, and is not reported as progress.
        if (read->value("done", false)) {
            output_ = read->value("output", "");
            return;
        }
        // Stays empty when the script gives no number, so the watcher can tell an unknown time
        // from zero.
        std::optional<double> left;
        if ((*read)["secondsLeft"].is_number()) left = (*read)["secondsLeft"].get<double>();
        watcher_.progressed(index_, read->value("percent", 0.0), left);
    }

    JobScript& script_;
    JobWatcher& watcher_;
    size_t index_;
    std::mutex mutex_;
    std::string output_, named_;
    std::vector<std::string> pieces_;
};

class DroppedEvents : public EventSink {
  public:
    void emit(const std::string&, const std::string&) override {}
};

}  // namespace

// A job's own gateway environment: its events are its own, and a cancel
// ends exactly its tool runs.
struct JobRunner::Running {
    // env keeps a reference to dialogs, so dialogs must stay declared before it: built first,
    // destroyed last.
    Running(EventSink& sink, std::shared_ptr<HeldWorkFiles> held) : env{sink, dialogs} {
        env.held_files = std::move(held);
        env.names_results = true;
    }
    CancellingDialogs dialogs;
    GatewayEnv env;
};

// Runs a call outside the batch, with its events dropped and only the reply returned. It shares
// held_ with the jobs, so work files kept by this call are at hand for them. It is not entered in
// running_, which cancel_all goes through.
std::string JobRunner::call(const GatewayCall& call) {
    DroppedEvents dropped;
    Running running(dropped, held_);
    return api_gateway(running.env, call.name, call.args, call.extadata);
}

JobEnd JobRunner::run_one(const Job& job, size_t index, JobWatcher& watcher) {
    JobEvents events(script_, watcher, index);
    Running running(events, held_);
    {
        // The flag is tested and the job listed under one lock, so a cancel either comes first and
        // is seen here, or comes later and finds the job in the list.
        std::lock_guard lock(mutex_);
        if (cancelled_) return JobEnd{JobEnd::Kind::Cancelled, {}, {}, {}};
        running_.push_back(&running);
    }
    if (!job.plan.empty()) watcher.planned(index, job.plan);
    watcher.started(index);
    std::string reply = api_gateway(running.env, job.call.name, job.call.args, job.call.extadata);
    {
        std::lock_guard lock(mutex_);
        // Must happen before running goes out of scope, as the list holds a bare pointer to it;
        // cancel_all holds the same lock while it uses these pointers.
        running_.erase(std::find(running_.begin(), running_.end(), &running));
    }
    return events.end(reply);
}

std::vector<JobEnd> JobRunner::run(const std::vector<Job>& jobs, unsigned at_once,
                                   JobWatcher& watcher) {
    // Sized up front, so each worker writes only its own job's slot and no lock is needed; ends
    // keep the order of jobs whatever order they finish in.
    std::vector<JobEnd> ends(jobs.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        // The atomic increment gives each index to one worker only. A job held back by a cancel
        // still passes through here, so the watcher hears of its end without a start.
        for (size_t i = next++; i < jobs.size(); i = next++) {
            ends[i] = run_one(jobs[i], i, watcher);
            watcher.ended(i, ends[i]);
        }
    };
    std::vector<std::thread> workers;
    // At least one at a time, and no more threads than jobs. The calling thread is one of the
    // workers: 8 jobs at 3 at once start two threads, and an empty list starts none.
    size_t count = std::min<size_t>(std::max(1u, at_once), jobs.size());
    for (size_t i = 1; i < count; ++i) workers.emplace_back(work);
    work();
    for (auto& worker : workers) worker.join();
    return ends;
}

void JobRunner::cancel_all() {
    std::lock_guard lock(mutex_);
    // Set before the running jobs are closed, and under the same lock, so no job can slip in
    // between.
    cancelled_ = true;
    for (Running* running : running_) running->env.jobs.close();
}
