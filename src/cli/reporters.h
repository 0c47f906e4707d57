// How the verbs show their jobs: a bar with the time left on a terminal,
// plain lines for a pipe or a file, or one JSON object per event.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "cli/job_runner.h"
#include "cli/texts.h"

enum class ReportStyle { Bar, Lines, Json };

// Bar when out is a terminal, Lines otherwise; Json when asked for.
ReportStyle report_style(bool json, bool out_is_terminal);

class Reporter : public JobWatcher {
  public:
    // A line for the user that is no job's event (on err, or as a JSON "note").
    virtual void note(const std::string& text) = 0;
    // The end of all jobs: the counts, on err (or as a JSON "summary").
    virtual void summary(size_t done, size_t failed, size_t cancelled) = 0;
};

// labels: the files the jobs are about, in the jobs' order. output_lost is
// told once when a write to out fails (the reader of a pipe went away); the
// counts then go to err.
std::unique_ptr<Reporter> make_reporter(ReportStyle style, Language language,
                                        std::vector<std::string> labels, std::ostream& out,
                                        std::ostream& err, std::function<void()> output_lost);

// "m:ss" with the seconds rounded up.
std::string minutes_seconds(double seconds);
