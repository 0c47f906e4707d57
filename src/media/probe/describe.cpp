#include "media/probe/describe.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/text.h"
#include "media/probe/facts_cache.h"
#include "media/probe/file_stamp.h"
#include "media/probe/images.h"
#include "media/probe/probe_parsers.h"
#include "media/run/failure_text.h"
#include "media/tool/tool_log.h"

namespace {

std::string describe_args_failure(const CapturedRun& run) {
    if (!run.started) return "无法启动 ffmpeg：" + run.error;
    if (run.timed_out) return "读取媒体信息超时";
    return "读取媒体信息时被取消";
}

// Keeps what a run read of a file for the next question about it (a merge
// asks about the files its check has read), under the stamp the file had
// before the run: a file changed since is read again.
void remember(const std::optional<FileStamp>& stamp, const MediaFacts& facts) {
    if (stamp) remember_facts(*stamp, facts);
}

Result<MediaFacts> describe_one(const Tool& tool, const std::string& path) {
    auto stamp = stamp_of(path);
    SpawnOptions options;
    options.capture_stdout = false;
    CapturedRun run =
        run_short(tool, {"-hide_banner", "-i", path_argument(path)}, options, kProbeTimeLimit);
    if (run.cancelled) return fail(fail_cancelled(), describe_args_failure(run));
    if (!run.started || run.timed_out) return fail(describe_args_failure(run));
    std::string text = to_utf8_lossy(run.err);
    auto facts = parse_media_facts(input_description(text));
    if (!facts) {
        ToolLog log;
        log.feed(run.err);
        log.finish();
        FailureText why = explain_tool_failure(log.failure_lines(), JobFiles{{path}, "", {}});
        return fail_as(why.kind, why.cause_known ? why.reason : "无法读取媒体信息", why.detail);
    }
    remember(stamp, *facts);
    return *facts;
}

// Describes the files at the given indexes, up to a batch, in one run, and
// returns how many of them it answered. The tool opens its inputs in order
// and describes each as soon as it is open, stopping at the first it cannot
// open: the answers are a leading run of the batch.
size_t describe_batch(const Tool& tool, const std::vector<std::string>& paths,
                      const std::vector<size_t>& batch,
                      std::vector<std::optional<Result<MediaFacts>>>& answers) {
    std::vector<std::string> args = {"-hide_banner"};
    std::vector<std::optional<FileStamp>> stamps;
    for (size_t k : batch) {
        args.insert(args.end(), {"-i", path_argument(paths[k])});
        stamps.push_back(stamp_of(paths[k]));
    }
    SpawnOptions options;
    options.capture_stdout = false;
    CapturedRun run = run_short(tool, args, options, kProbeTimeLimit);
    if (!run.started || run.timed_out || run.cancelled) return 0;
    std::string text = to_utf8_lossy(run.err);
    auto sections = input_sections(text, batch.size());
    size_t answered = 0;
    for (; answered < batch.size(); ++answered) {
        // The last opened input may be the one the tool stopped at: its
        // section is only trusted when a later input was opened too.
        if (sections[answered].empty()) break;
        auto facts = parse_media_facts(sections[answered]);
        if (!facts) break;
        remember(stamps[answered], *facts);
        answers[batch[answered]] = std::move(*facts);
    }
    return answered;
}

// A picture the tool would decode whole just to describe it is told by its
// header instead, and one past the bound is not described.
Status picture_fits(const std::string& path) {
    return is_image_file(ascii_lower(path)) ? check_picture_size(path) : done();
}

// A path that names nothing (or nothing this process may look at) is told
// without a run of the tool, in the words the tool's own failure would give.
std::optional<Result<MediaFacts>> missing(const std::string& path) {
    struct stat status {};
    if (input_protocol(path) || stat(path.c_str(), &status) == 0) return std::nullopt;
    FailureText why = explain_path_failure(path, std::strerror(errno), JobFiles{{path}, "", {}});
    return fail(why);
}

}  // namespace

std::vector<Result<MediaFacts>> describe_media(const Tool& tool,
                                               const std::vector<std::string>& paths) {
    std::vector<std::optional<Result<MediaFacts>>> answers(paths.size());
    std::vector<size_t> pending;
    for (size_t k = 0; k < paths.size(); ++k) {
        if (!check_input_is_file(paths[k]))
            answers[k] = fail("不是可以读取的普通文件");
        else if (auto absent = missing(paths[k]))
            answers[k] = std::move(*absent);
        else if (Status picture = picture_fits(paths[k]); !picture)
            answers[k] = picture.failure();
        else if (auto known = remembered_facts(paths[k]))
            answers[k] = std::move(*known);
        else
            pending.push_back(k);
    }
    // Whatever a shared run leaves unanswered is asked alone (for its own
    // error) and the rest go on together after it.
    size_t next = 0;
    while (next < pending.size()) {
        size_t count = std::min(kFilesPerDescription, pending.size() - next);
        std::vector<size_t> batch(pending.begin() + next, pending.begin() + next + count);
        size_t answered = count > 1 ? describe_batch(tool, paths, batch, answers) : 0;
        next += answered;
        if (answered < count) {
            answers[pending[next]] = describe_one(tool, paths[pending[next]]);
            ++next;
        }
    }
    std::vector<Result<MediaFacts>> facts;
    facts.reserve(paths.size());
    for (auto& answer : answers) facts.push_back(std::move(*answer));
    return facts;
}
