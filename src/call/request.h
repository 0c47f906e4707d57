// Everything one gateway invocation hands to its handler.
#pragma once

#include <memory>
#include <string>

#include "app/constants.h"
#include "app/ordered_lane.h"
#include "app/task_pool.h"
#include "call/api_body.h"
#include "call/event_sink.h"
#include "media/run/running_jobs.h"
#include "media/tool/tool.h"
#include "platform/dialogs.h"
#include "platform/held_work_files.h"
#include "platform/settings_file.h"
#include "service/service_call.h"

// Facilities that outlive single invocations, owned by the shell or the
// command-line front end.
struct GatewayEnv {
    EventSink& sink;
    Dialogs& dialogs;
    // Runs work that outlives the invocation (the version check); none means
    // such work is not started.
    TaskPool* background = nullptr;
    // Where changes of the stored settings take their turn; none when only one
    // command runs at a time (the command-line mode, tests).
    OrderedLane* settings_lane = nullptr;
    RunningJobs jobs{};  // the tool runs "cancel_ffmpeg" can end
    // Work files kept beyond the command that made them (a text watermark's)
    // until their job ends; environments of one batch may share them.
    std::shared_ptr<HeldWorkFiles> held_files = std::make_shared<HeldWorkFiles>();
    RunLimit short_runs{};  // bounds the probes, stills and intermediates running at once
    // Bounds the page's calls to the maker's service: time, size, how many at once.
    ServiceCalls service_calls{};
    // Where the encoder tool is: the installed one, found once by its locator
    // (tests put a stand-in here).
    Tool tool = installed_tool();
    // Whether a run's result is also named exactly, in an "FFmpegResult"
    // event before its success text (whose form of the name drops quotes).
    // The verbs ask for it; the page's runs keep to the success text.
    bool names_results = false;
};

struct Request {
    GatewayEnv& env;
    std::string args;
    std::string extadata;
    AppCopnfigure config;  // loaded afresh for every invocation
    ApiBody reply;

    // Sends a "message" event whose payload is the given record.
    void post(const ApiBodyData& payload) const { push_message(env.sink, payload.to_json()); }

    // The tool, its short runs bounded for the whole program.
    Tool tool() const {
        Tool located = env.tool;
        located.short_runs = &env.short_runs;
        return located;
    }
};

using Handler = void (*)(Request&);
