/*
 * Keeps the list of generation jobs and takes them from the start request through polling and
 * import to an end state. start(), restore() and refreshFromServer() bring jobs in, track() runs a
 * poll loop for a job, and that loop hands a finished one to importJob(). A change builds a new
 * list and publishes it with setState(). Finished and failed imports, and jobs the server reports
 * as failed, are also emitted as events. Coroutines keep a copy of alive_ and test it after a
 * wait, since the controller may be gone. The providers at the end connect account, projects and
 * storage.
 */
#include "features/ai/application/generations.h"

#include <functional>

#include "core/app_log.h"
#include "features/account/application/account_controller.h"
#include "features/account/data/server_project_import.h"
#include "features/ai/domain/ai_errors.h"
#include "features/projects/application/projects_controller.h"
#include "features/projects/data/project_repository_provider.h"
#include "toolkit/async/delay.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tessaro {

namespace {

// 48 hours in microseconds, 172,800,000,000; the LL keeps the product in 64 bits.
constexpr std::int64_t kGenKeepUs = 48LL * 3600 * 1000 * 1000;

bool genIsActive(GenStatus s) {
    return s == GenStatus::queued || s == GenStatus::running || s == GenStatus::importing;
}

// The reply's "project_id", else the one inside its "result" object.
std::optional<std::string> genProjectIdOf(const Json& reply) {
    if (auto id = json::tolerantOptString(reply, "project_id")) return id;
    if (const Json* result = json::tolerantObject(reply, "result")) return json::tolerantOptString(*result, "project_id");
    return std::nullopt;
}

std::string genDescribe(const std::exception_ptr& e) { return e ? AppLog::describe(e) : std::string("unknown"); }

}  // namespace

// Named, not unnamed: the polling coroutine's frame holds one.
namespace generations_impl {

// Runs `run` when it goes out of scope.
struct OnExit {
    std::function<void()> run;
    ~OnExit() {
        if (run) run();
    }
};

}  // namespace generations_impl

GenEventPtr GenEventController::emit_(const Generation& generation) {
    auto event = std::make_shared<const GenEvent>(GenEvent{generation});
    setState(event);
    return event;
}

GenerationsController::GenerationsController(GenerationsDeps deps)
    : tk::Notifier<GenerationList>(std::make_shared<const std::vector<Generation>>()), d_(std::move(deps)) {
    if (d_.watchSignedIn) signIn_ = d_.watchSignedIn([this](bool signedIn) { onSignedIn(signedIn); });
    // Restoring waits for a microtask, so the controller starts with an empty list; restored_ is
    // false until then, which keeps save() from writing that empty list over the stored one.
    restoreTask_ = clock().microtask([this] { restore(); });
}

// The flag falls before the sleeps are stopped, so whatever a stopped delay wakes finds it false.
GenerationsController::~GenerationsController() {
    *alive_ = false;
    sleeps_.stop();
}

tk::Scheduler& GenerationsController::clock() const { return d_.scheduler ? *d_.scheduler : tk::Scheduler::current(); }

std::optional<Generation> GenerationsController::byJob(const std::string& jobId) const {
    for (const Generation& g : list()) {
        if (g.job == jobId) return g;
    }
    return std::nullopt;
}

// An older entry with the same id is left out, so a job stands in the list once. Saving is left to
// the callers, which lets refreshFromServer() add several entries and save once.
void GenerationsController::putFirst(Generation g) {
    auto next = std::make_shared<std::vector<Generation>>();
    const std::string job = g.job;
    next->push_back(std::move(g));
    for (const Generation& old : list()) {
        if (old.job != job) next->push_back(old);
    }
    setState(std::move(next));
}

// A job that is not in the list changes nothing, so a late answer cannot bring back a removed one.
void GenerationsController::set(const std::string& jobId, const std::function<Generation(const Generation&)>& change) {
    auto next = std::make_shared<std::vector<Generation>>(list());
    bool matched = false;
    for (Generation& g : *next) {
        if (g.job == jobId) {
            g = change(g);
            matched = true;
        }
    }
    if (!matched) return;
    setState(std::move(next));
    save();
}

void GenerationsController::save() {
    if (!restored_ || !d_.prefs) return;
    try {
        Json out = Json::array();
        for (const Generation& g : list()) {
            // Done and seen is the one case left out; failed jobs stay even when seen, so they can
            // still be retried.
            const bool keep = genIsActive(g.status) || !g.seen || g.status == GenStatus::failed ||
                              g.status == GenStatus::openFailed;
            if (keep) out.push_back(g.toJson());
        }
        d_.prefs->setString(kGenJobsKey, out.dump());
    } catch (...) {
        // Keeping the list is a convenience; the jobs stay on the server.
    }
}

// The new list is published after the loop, so an exception part way leaves the list as it was.
// Signed out, the entries are loaded but not polled; onSignedIn() does that later.
void GenerationsController::restore() {
    try {
        if (d_.prefs) {
            if (auto text = d_.prefs->getString(kGenJobsKey)) {
                const Json decoded = json::parseDocument(*text);
                json::requireList(decoded, "generations");
                const tk::DateTime now = d_.now();
                auto kept = std::make_shared<std::vector<Generation>>();
                for (const Json& e : decoded) {
                    Generation g = Generation::fromJson(e, now);
                    // An ended job 47 hours old is kept and one 49 hours old dropped; an active
                    // one stays at any age.
                    const bool recent = now.microsecondsSinceEpoch() - g.at.microsecondsSinceEpoch() < kGenKeepUs;
                    if (!genIsActive(g.status) && !recent) continue;
                    // Polling finds it finished and imports it again.
                    if (g.status == GenStatus::importing) g.status = GenStatus::running;
                    kept->push_back(std::move(g));
                }
                setState(std::move(kept));
            }
        }
    } catch (const std::exception& e) {
        AppLog::write("generations restore: " + logSafe(e.what()));
    } catch (...) {
        AppLog::write("generations restore: unknown failure");
    }
    // Set after a failed read too, since otherwise save() would do nothing for the rest of the
    // run.
    restored_ = true;
    if (d_.signedIn && d_.signedIn()) {
        trackActive();
        unawaited(refreshFromServer());
    }
}

// The ids are gathered first: a poll loop begins running inside track() and may replace the list
// that is being walked.
void GenerationsController::trackActive() {
    std::vector<std::string> jobs;
    for (const Generation& g : list()) {
        if (genIsActive(g.status)) jobs.push_back(g.job);
    }
    for (const std::string& j : jobs) track(j);
}

// Signing in restarts the loops that ended on a 401. Signing out empties the list and, once
// restored, the stored one, and running loops end when they no longer find their job.
void GenerationsController::onSignedIn(bool signedIn) {
    if (signedIn) {
        if (restored_) trackActive();
        unawaited(refreshFromServer());
    } else {
        setState(std::make_shared<const std::vector<Generation>>());
        save();
    }
}

QCoro::Task<Generation> GenerationsController::start(Json body) {
    auto alive = alive_;
    if (auto lang = json::tolerantOptString(body, "lang")) d_.v2->setLang(*lang);
    QCoro::Task<Json> posting = d_.v2->generateRaw(body);
    const Json reply = co_await std::move(posting);
    const Json* id = json::find(reply, "job_id");
    if (!id) id = json::find(reply, "id");
    if (!id || !id->is_string()) throw FormatError("generate: the reply names no job");
    // No member may be used now, and there is no Generation to return, so the task throws.
    if (!*alive) throw std::runtime_error("generate: the controller is gone");
    Generation g;
    g.job = id->get<std::string>();
    g.prompt = json::tolerantString(body, "prompt");
    // retry() posts this body again.
    g.body = body;
    g.at = d_.now();
    g.status = GenStatus::queued;
    // In the list before track(), because pollLoop() ends at once for a job it cannot find.
    putFirst(g);
    save();
    AppLog::write("generate: job " + logSafe(g.job) + " started");
    track(g.job);
    co_return g;
}

// insert() reports false for an id already polled, so a job has one loop at a time.
void GenerationsController::track(const std::string& jobId) {
    if (!polled_.insert(jobId).second) return;
    unawaited(pollLoop(jobId, alive_));
}

// Asks for the job until it ends: a finished one goes on to importJob(), a 404, a failed status or
// the deadline marks it failed, and a 401 leaves it unchanged. The parameters are taken by value
// because the coroutine outlives the call.
QCoro::Task<> GenerationsController::pollLoop(std::string jobId, std::shared_ptr<bool> alive) {
    // The job leaves the polled set however the loop ends.
    const generations_impl::OnExit leave{[this, alive, jobId] {
        if (*alive) polled_.erase(jobId);
    }};

    tk::Scheduler& sched = clock();
    const tk::StopToken stop = sleeps_.token();
    // Counted from the start of this loop and tested after the reply's status was handled, so a
    // done or failed reply still counts when it comes late.
    const tk::Millis deadline = sched.now() + kDeadline;
    tk::Millis interval = kPollInterval;
    int errors = 0;
    const std::string jobText = logSafe(jobId);
    const std::function<void(std::exception_ptr)> fail = [this, &jobId](std::exception_ptr error) {
        set(jobId, [&](const Generation& g) { return g.copyWith({.status = GenStatus::failed, .error = error}); });
    };

    for (;;) {
        if (!*alive || !byJob(jobId)) co_return;
        Json reply;
        // Kept outside the handler, since co_await is not allowed inside a catch block and the
        // retry has to wait.
        std::optional<ApiError> failure;
        try {
            QCoro::Task<Json> asking = d_.v2->job(jobId);
            reply = co_await std::move(asking);
        } catch (const ApiError& e) {
            failure = e;
        }
        if (!*alive) co_return;

        if (failure) {
            // The status stays active, so trackActive() picks the job up at the next sign-in;
            // leave has freed its id by then.
            if (failure->status() == 401) {
                AppLog::write("generate: job " + jobText + " poll 401, paused until signed in");
                co_return;
            }
            if (failure->status() == 404) {
                AppLog::write("generate: job " + jobText + " poll 404, stop");
                fail(std::make_exception_ptr(*failure));
                co_return;
            }
            ++errors;
            // Logs errors 1, 6, 11 and so on.
            if (errors % 5 == 1) {
                AppLog::write("generate: job " + jobText + " poll error " + std::to_string(failure->status()) + " " +
                              logSafe(failure->code()) + " (x" + std::to_string(errors) + ")");
            }
            if (sched.now() > deadline) {
                fail(std::make_exception_ptr(ApiError(0, "timeout")));
                co_return;
            }
            co_await tk::delay(interval, sched, stop);
            // The wait grows after it was used: 1000 ms would be followed by 1600, 2560 and 4096,
            // within the two limits.
            const double grown = std::round(double(interval.count()) * 1.6);
            interval = tk::Millis(static_cast<std::int64_t>(
                std::clamp(grown, double(kPollInterval.count()), double(kMaxPollInterval.count()))));
            continue;
        }

        const std::string status = json::tolerantString(reply, "status");
        const std::optional<std::string> projectId = genProjectIdOf(reply);
        // Without a project id there is nothing to import, so the job counts as failed and the
        // reply goes to the log.
        if (status == "done" && !projectId) {
            AppLog::write("generate: job " + jobText + " done without project_id: " + logSafe(reply.dump()));
            fail(std::make_exception_ptr(ApiError(500, "server")));
            co_return;
        }
        if (status == "done") {
            set(jobId, [&](const Generation& g) {
                return g.copyWith(
                    {.status = GenStatus::importing, .progress = 1.0, .step = "download", .projectId = *projectId});
            });
            // Awaited here, so the id stays in polled_ during the import and track() cannot start
            // a second loop for it.
            QCoro::Task<> importing = importJob(jobId, *projectId);
            co_await std::move(importing);
            co_return;
        }
        if (status == "failed") {
            const std::optional<std::string> message = json::tolerantOptString(reply, "error");
            fail(std::make_exception_ptr(ApiError(500, "job_failed", message)));
            AppLog::write("generate: job " + jobText + " failed: " + logSafe(message.value_or("")));
            // Read again after fail(), so that the event carries the failed state.
            if (auto g = byJob(jobId)) d_.events->emit_(*g);
            co_return;
        }
        const std::optional<double> progress = json::tolerantOptNumber(reply, "progress");
        const std::optional<std::string> step = json::tolerantOptString(reply, "message");
        set(jobId, [&](const Generation& g) {
            // A status other than "queued" counts as running, the ended ones having been handled
            // above.
            GenerationPatch p{.status = status == "queued" ? GenStatus::queued : GenStatus::running};
            p.progress = progress;
            p.step = step;
            return g.copyWith(p);
        });
        if (sched.now() > deadline) {
            fail(std::make_exception_ptr(ApiError(0, "timeout")));
            co_return;
        }
        co_await tk::delay(kPollInterval, sched, stop);
        interval = kPollInterval;
        errors = 0;
    }
}

// Fetches and stores the project in at most three attempts, with waits of 2, 4 and 6 seconds after
// failed ones, and emits an event for either outcome. A ProjectOpenError ends the attempts without
// a wait.
QCoro::Task<> GenerationsController::importJob(std::string jobId, std::string projectId) {
    auto alive = alive_;
    tk::Scheduler& sched = clock();
    const tk::StopToken stop = sleeps_.token();
    const tk::Millis started = sched.now();
    std::exception_ptr last;
    for (int n = 1; n <= 3; ++n) {
        // Success is handled after the try block, so an exception from set() or a listener is not
        // taken for a failed import.
        bool imported = false;
        try {
            QCoro::Task<ProjectPtr> fetching = d_.importProject(projectId);
            ProjectPtr project = co_await std::move(fetching);
            QCoro::Task<> saving = d_.upsert(project);
            co_await std::move(saving);
            imported = true;
        } catch (...) {
            last = std::current_exception();
        }
        if (!*alive) co_return;
        if (imported) {
            AppLog::write("generate: job " + logSafe(jobId) + " \u2192 " + logSafe(projectId) + " imported in " +
                          std::to_string((sched.now() - started).count()) + " ms");
            set(jobId, [](const Generation& g) { return g.copyWith({.status = GenStatus::done, .clearError = true}); });
            if (auto g = byJob(jobId)) d_.events->emit_(*g);
            co_return;
        }
        // A C++ failure carries no stack trace, so the line ends with the failure itself.
        AppLog::write("generate: import " + logSafe(projectId) + " attempt " + std::to_string(n) +
                      " failed: " + logSafe(genDescribe(last)));
        reportClientError("generate_import", last, "",
                          Json{{"job", jobId}, {"project", projectId}, {"attempt", n}});
        if (aiErrorIs<ProjectOpenError>(last)) break;
        const tk::Millis backoff(2000LL * n);
        co_await tk::delay(backoff, sched, stop);
        if (!*alive) co_return;
    }
    std::exception_ptr error = last;
    // openFailed set here carries a ProjectOpenError either way: the one caught, or a new one
    // holding the text of the last failure.
    if (!last || !aiErrorIs<ProjectOpenError>(last)) {
        error = std::make_exception_ptr(ProjectOpenError(projectId, last ? genDescribe(last) : "unknown"));
    }
    set(jobId, [&](const Generation& g) { return g.copyWith({.status = GenStatus::openFailed, .error = error}); });
    if (auto g = byJob(jobId)) d_.events->emit_(*g);
}

// Finds jobs this list does not know, in two passes: active ones are added and polled, then
// finished ones whose project is missing locally are imported. Jobs already listed are left alone.
QCoro::Task<> GenerationsController::refreshFromServer() {
    auto alive = alive_;
    try {
        QCoro::Task<Json> askingActive = d_.v2->jobs(true);
        const Json active = co_await std::move(askingActive);
        if (!*alive) co_return;
        for (const Json& e : active) {
            const auto id = json::tolerantOptString(e, "id");
            if (!id || byJob(*id)) continue;
            Generation g;
            g.job = *id;
            g.prompt = json::tolerantString(e, "prompt");
            g.at = d_.now();
            if (auto created = json::tolerantOptString(e, "created_at")) {
                if (auto t = tk::DateTime::tryParse(*created)) g.at = *t;
            }
            // Taken as running at first; the first poll sets queued if that is the status.
            g.status = GenStatus::running;
            g.progress = json::tolerantNumber(e, "progress", 0);
            g.step = json::tolerantOptString(e, "message");
            putFirst(std::move(g));
            track(*id);
        }

        QCoro::Task<Json> askingRecent = d_.v2->jobs(false);
        const Json recent = co_await std::move(askingRecent);
        if (!*alive) co_return;
        QCoro::Task<std::vector<std::string>> askingLocal = d_.localProjectIds();
        const std::vector<std::string> local = co_await std::move(askingLocal);
        if (!*alive) co_return;
        const tk::DateTime now = d_.now();
        const std::int64_t cutOff = now.microsecondsSinceEpoch() - kGenKeepUs;
        for (const Json& e : recent) {
            const auto id = json::tolerantOptString(e, "id");
            const auto projectId = genProjectIdOf(e);
            std::optional<tk::DateTime> created;
            if (auto c = json::tolerantOptString(e, "created_at")) created = tk::DateTime::tryParse(*c);
            // What passes these checks has an id and a project, is done, unknown to the list,
            // absent from the local projects and at most 48 hours old; a missing or unreadable
            // date counts as too old.
            if (!id || !projectId) continue;
            if (json::tolerantString(e, "status") != "done") continue;
            if (byJob(*id)) continue;
            if (std::find(local.begin(), local.end(), *projectId) != local.end()) continue;
            if (!created || created->microsecondsSinceEpoch() < cutOff) continue;
            Generation g;
            g.job = *id;
            g.prompt = json::tolerantString(e, "prompt");
            g.at = *created;
            g.status = GenStatus::importing;
            g.progress = 1;
            g.step = "download";
            g.projectId = *projectId;
            putFirst(std::move(g));
            AppLog::write("generate: recovering finished job " + logSafe(*id) + " \u2192 " + logSafe(*projectId));
            unawaited(importJob(*id, *projectId));
        }
        save();
    } catch (const std::exception& e) {
        if (*alive) AppLog::write("generations refresh: " + logSafe(e.what()));
    }
}

// An openFailed or done job with a project id is imported again under the same job id; otherwise
// the kept body is posted as a new job. An entry without a body, such as an active job found on
// the server, is then left as it is.
QCoro::Task<> GenerationsController::retry(std::string jobId) {
    const std::optional<Generation> g = byJob(jobId);
    if (!g) co_return;
    if (g->projectId && (g->status == GenStatus::openFailed || g->status == GenStatus::done)) {
        set(jobId, [](const Generation& x) { return x.copyWith({.status = GenStatus::importing, .clearError = true}); });
        QCoro::Task<> importing = importJob(jobId, *g->projectId);
        co_await std::move(importing);
        co_return;
    }
    if (g->body.is_object() && !g->body.empty()) {
        auto alive = alive_;
        // The old entry goes first, so it does not stand beside the new job.
        remove(jobId);
        std::exception_ptr failure;
        try {
            QCoro::Task<Generation> starting = start(g->body);
            co_await std::move(starting);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && *alive) {
            // The entry returns under its old id with its body, so it can be retried again.
            putFirst(g->copyWith({.status = GenStatus::failed, .error = failure}));
            save();
        }
    }
}

// A done job marked here drops out of the stored list but stays in the current one.
void GenerationsController::markSeen(const std::string& jobId) {
    set(jobId, [](const Generation& g) { return g.copyWith({.seen = true}); });
}

void GenerationsController::remove(const std::string& jobId) {
    auto next = std::make_shared<std::vector<Generation>>();
    for (const Generation& g : list()) {
        if (g.job != jobId) next->push_back(g);
    }
    setState(std::move(next));
    save();
}

void GenerationsController::reportClientError(std::string where, std::exception_ptr error, std::string stack,
                                              Json extra) {
    auto v2 = d_.v2;
    const std::string text = genDescribe(error);
    // The values are parameters, not captures: the lambda object is gone at the end of this
    // statement, while parameters live in the coroutine's frame. A failure to send is swallowed.
    unawaited([](std::shared_ptr<TessaroV2> v2, std::string text, Json extra, std::string stack,
                 std::string where) -> QCoro::Task<> {
        try {
            QCoro::Task<Json> sending = v2->reportError(std::move(text), std::move(extra), std::move(stack), std::move(where));
            co_await std::move(sending);
        } catch (...) {
        }
    }(std::move(v2), text, std::move(extra), std::move(stack), std::move(where)));
}

const tk::NotifierProvider<GenEventController> genEventProvider{
    [](tk::Ref&) { return std::make_shared<GenEventController>(); }};

const tk::NotifierProvider<GenerationsController> generationsProvider{[](tk::Ref& ref) {
    GenerationsDeps d;
    d.v2 = ref.read(tessaroV2Provider);
    d.prefs = KeyValueStore::shared();
    // The deleter does nothing, because the provider owns the notifier and this pointer just
    // borrows it.
    d.events = std::shared_ptr<GenEventController>(&ref.notifier(genEventProvider), [](GenEventController*) {});
    AccountController* account = &ref.notifier(accountProvider);
    d.signedIn = [account] { return account->state().signedIn(); };
    d.watchSignedIn = [account](std::function<void(bool)> fn) {
        return account->listen([fn = std::move(fn)](const AccountState& prev, const AccountState& next) {
            if (prev.signedIn() != next.signedIn()) fn(next.signedIn());
        });
    };
    auto api = ref.read(tessaroApiProvider);
    auto repo = ref.read(projectRepositoryProvider);
    d.importProject = [api, repo](std::string id) { return importServerProject(api, repo, std::move(id)); };
    ProjectsController* projects = &ref.notifier(projectsProvider);
    d.upsert = [projects](ProjectPtr p) { return projects->upsert(std::move(p)); };
    d.localProjectIds = [projects]() -> QCoro::Task<std::vector<std::string>> {
        // Loaded first, because projects missing from the list would be taken as absent and
        // imported again.
        QCoro::Task<std::vector<ProjectPtr>> loading = projects->build();
        co_await std::move(loading);
        std::vector<std::string> ids;
        for (const ProjectPtr& p : projects->state().list()) ids.push_back(p->id());
        co_return ids;
    };
    return std::make_shared<GenerationsController>(std::move(d));
}};

}  // namespace tessaro
