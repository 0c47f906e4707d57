// Runs the verbs' jobs through the gateway, a few at once, and tells a
// watcher how each one goes.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/job_script.h"
#include "platform/held_work_files.h"

struct GatewayCall {
    std::string name;
    std::string args;
    std::string extadata;
};

struct Job {
    std::string file;  // what the user named: the job's label
    GatewayCall call;
    // What the job does with the file's streams, as the page shows it (a
    // conversion's "2 条音轨：无损"); empty when it says nothing.
    std::string plan;
};

struct JobEnd {
    enum class Kind { Done, Failed, Cancelled };
    Kind kind = Kind::Failed;
    std::vector<std::string> outputs;  // the result, or a split's pieces
    std::string reason;                // why it failed, as the page says it
    std::string detail;                // the tool's own words behind it, when known
    std::string failure = "failed";    // the failure's kind (app/result.h kind_name)
};

class JobWatcher {
  public:
    virtual ~JobWatcher() = default;
    // A job's plan, told just before it starts (only when it has one).
    virtual void planned(size_t /*job*/, const std::string& /*text*/) {}
    virtual void started(size_t job) = 0;
    // percent 0..100; seconds_left once a rate is measured.
    virtual void progressed(size_t job, double percent, std::optional<double> seconds_left) = 0;
    virtual void ended(size_t job, const JobEnd& end) = 0;
};

class JobRunner {
  public:
    explicit JobRunner(JobScript& script) : script_(script) {}

    // Runs every job, at most at_once together, and returns their ends in
    // the jobs' order. Jobs not started when the run is cancelled end as
    // cancelled.
    std::vector<JobEnd> run(const std::vector<Job>& jobs, unsigned at_once, JobWatcher& watcher);

    // Ends the jobs running now and every later one (any thread).
    void cancel_all();

    // One gateway call with its events dropped: its reply text.
    std::string call(const GatewayCall& call);

  private:
    struct Running;
    JobEnd run_one(const Job& job, size_t index, JobWatcher& watcher);

    JobScript& script_;
    std::mutex mutex_;
    bool cancelled_ = false;
    std::vector<Running*> running_;
    // Work files the calls made for every job (a text watermark's), kept
    // until the runner ends although each call has its own environment.
    std::shared_ptr<HeldWorkFiles> held_ = std::make_shared<HeldWorkFiles>();
};
