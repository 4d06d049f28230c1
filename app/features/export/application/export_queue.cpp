/*
 * Runs queued exports one after another and publishes their progress as a list of jobs. Adding a
 * job or ending one calls next(), which starts the first queued job unless one is running. Changes
 * are made on a copy of the list, which then replaces the state as a whole. Callbacks of a run can
 * arrive after the queue is destroyed, so they test a weak reference to `alive_` before touching
 * any member.
 */
#include "features/export/application/export_queue.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <utility>

#include "core/app_log.h"
#include "toolkit/channels/method_channel.h"

namespace tessaro {

namespace {

std::string exceptionText(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "unknown error";
    }
}

// The project is dereferenced, so a job must not be added with a null one.
std::size_t enabledClipCount(const Project& p) { return p.timeline().active().size(); }

}  // namespace

ExportJob ExportJob::copyWith(const Patch& p) const {
    ExportJob j = *this;
    if (p.status) j.status = *p.status;
    if (p.progress) j.progress = *p.progress;
    // An empty path or error in the patch means keep the old one, so a patch cannot clear them.
    if (p.path) j.path = p.path;
    if (p.error) j.error = p.error;
    return j;
}

ExportQueue::ExportQueue(std::shared_ptr<MediaEngine> engine, tk::BinaryMessenger& messenger, Runner runner)
    : tk::Notifier<ExportJobs>({}), engine_(std::move(engine)), messenger_(&messenger), runner_(std::move(runner)) {
    if (!runner_) {
        // Captures the messenger pointer and not `this`, so the runner does not depend on the
        // queue's lifetime.
        runner_ = [messenger = messenger_](std::shared_ptr<MediaEngine> e, ProjectPtr p, ExportQuality q,
                                           std::optional<ExportOptions> o) {
            return runExport(std::move(e), std::move(p), q, std::move(o), *messenger);
        };
    }
}

ExportQueue::~ExportQueue() { *alive_ = false; }

std::string ExportQueue::newId() {
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Two jobs added within one microsecond still get their own ids.
    lastIdMicros_ = now > lastIdMicros_ ? now : lastIdMicros_ + 1;
    return "x" + std::to_string(lastIdMicros_);
}

std::string ExportQueue::add(ProjectPtr project, ExportOptions options) {
    ExportJob j{.id = newId(), .project = std::move(project), .options = std::move(options)};
    std::string id = j.id;
    ExportJobs jobs = state();
    jobs.push_back(std::move(j));
    setState(std::move(jobs));
    // May start the job before add() returns, so the id can already belong to a running job.
    next();
    return id;
}

void ExportQueue::cancel(const std::string& id) {
    const auto j = job(id);
    if (!j) return;
    // Marking a running job does not free the queue. `running_` stays set until the next progress
    // event, an error or the end of the stream reaches finish(), so the following job waits for
    // that. A queued job is only marked, and next() passes over it.
    if (j->status == ExportJobStatus::running) {
        // Not awaited; the engine fails its pending export, and a failure here changes nothing.
        tk::MethodChannel("kalvio/engine", *messenger_).invokeMethod("exportCancel", {}, [](tk::MethodResponse) {});
    }
    set(id, [](const ExportJob& old) { return old.copyWith({.status = ExportJobStatus::cancelled}); });
}

void ExportQueue::clearFinished() {
    ExportJobs kept;
    for (const ExportJob& j : state()) {
        if (!j.finished()) kept.push_back(j);
    }
    setState(std::move(kept));
}

void ExportQueue::set(const std::string& id, const std::function<ExportJob(const ExportJob&)>& change) {
    ExportJobs jobs = state();
    for (ExportJob& j : jobs) {
        if (j.id == id) j = change(j);
    }
    setState(std::move(jobs));
}

std::optional<ExportJob> ExportQueue::job(const std::string& id) const {
    for (const ExportJob& j : state()) {
        if (j.id == id) return j;
    }
    return std::nullopt;
}

void ExportQueue::next() {
    if (*running_) return;
    const ExportJob* first = nullptr;
    for (const ExportJob& j : state()) {
        if (j.status == ExportJobStatus::queued) {
            first = &j;
            break;
        }
    }
    if (!first) return;
    // Copied because `first` points into the state list, which set() replaces just below.
    const ExportJob job0 = *first;
    const std::string id = job0.id;
    *running_ = true;
    set(id, [](const ExportJob& old) { return old.copyWith({.status = ExportJobStatus::running}); });
    const std::string name(formatName(job0.options.format));
    AppLog::write("export queue: start " + name + " (" + std::to_string(enabledClipCount(*job0.project)) + " clips)");

    struct Follow {
        int lastQuarter = -1;
        bool ended = false;
        ExportRun run;
    };
    auto f = std::make_shared<Follow>();
    std::weak_ptr<bool> alive = alive_;
    // Ends the job once: listening stopped, the stream ended, or it failed.
    auto finish = [this, alive, f, id, name](std::optional<std::string> failure) {
        // An export that fails sends an error and then closes its stream, so finish can be called
        // twice for one run; `ended` lets only the first call through. The lifetime test comes
        // first because everything after it uses the queue.
        if (alive.expired() || f->ended) return;
        f->ended = true;
        current_.release();
        const auto j = job(id);
        // A cancelled export may still end with an error or a normal close. Neither may overwrite
        // the cancelled status, so only the log mentions a failure then.
        const bool cancelled = j && j->status == ExportJobStatus::cancelled;
        if (failure) {
            AppLog::write("export queue: " + name + " failed: " + *failure);
            if (j && !cancelled) {
                set(id, [&](const ExportJob& old) {
                    return old.copyWith({.status = ExportJobStatus::failed, .error = *failure});
                });
            }
        } else if (j && !cancelled) {
            // The run's own output is preferred; the engine's last path stands in when that future
            // has not completed.
            const std::optional<std::string> path =
                f->run.output.isCompleted() ? std::optional<std::string>(f->run.output.result()) : engine_->lastExportPath();
            set(id, [&](const ExportJob& old) {
                ExportJob::Patch p{.status = ExportJobStatus::done, .progress = 1.0};
                if (path) p.path = *path;
                return old.copyWith(p);
            });
            AppLog::write("export queue: " + name + " done \u2192 " + path.value_or(""));
        }
        *running_ = false;
        // Must follow the clearing of `running_`, or next() would return at once and the queue
        // would stall.
        next();
    };
    try {
        // A runner that throws straight away lands in the catch below, which fails this job and
        // lets the queue move on.
        f->run = runner_(engine_, job0.project, qualityOfShortSide(job0.options.shortSide), job0.options);
        current_ = f->run.progress.listen(
            [this, alive, f, id, name, finish](const double& p) {
                if (alive.expired() || f->ended) return;
                const auto j = job(id);
                if (j && j->status == ExportJobStatus::cancelled) {
                    // Once cancelled, the subscription will not report the end of the stream, so
                    // finish is called by hand.
                    current_.cancel();
                    finish(std::nullopt);
                    return;
                }
                set(id, [p](const ExportJob& old) { return old.copyWith({.progress = p}); });
                // Logs only when progress enters another quarter: 0.30 gives 1 and 0.49 still 1,
                // while 0.50 gives 2. Starting from -1 makes the first event log too.
                const int q = static_cast<int>(std::floor(p * 4));
                if (q != f->lastQuarter) {
                    AppLog::write("export queue: " + name + " " + std::to_string(std::llround(p * 100)) + " %");
                    f->lastQuarter = q;
                }
            },
            [finish](std::exception_ptr e) { finish(exceptionText(e)); },
            [finish] { finish(std::nullopt); });
    } catch (...) {
        finish(exceptionText(std::current_exception()));
    }
}

}  // namespace tessaro
