/*
 * Runs one server action at a time for a panel and turns its outcome into state that can be drawn.
 * run() raises the busy flag, awaits the action and maps an exception to a message. Inside an
 * action, ensureSynced() is the gate before server work, followJob() waits for a started job, and
 * applyOpsTo() hands the reply's operations to the editor. The mutable state sits in Core, held by
 * shared_ptr, so a coroutine that copied core_ can go on after its AiRunner is destroyed. The free
 * functions at the end check a reply field's type before reading it.
 */
#include "features/ai/application/ai_runner.h"

#include "core/app_log.h"
#include "core/ui/haptics.h"
#include "features/account/application/account_controller.h"
#include "features/account/data/tessaro_api.h"
#include "features/account/data/tessaro_v2.h"
#include "features/ai/domain/ai_errors.h"
#include "features/editor/application/editor_controller.h"
#include "l10n/l10n.h"
#include "toolkit/state/provider.h"

#include <cmath>
#include <filesystem>

namespace tessaro {

// Owned jointly by the runner and its running coroutines; progress sinks hold it weakly.
// `container` is a plain pointer, so the container must outlive every action still running.
struct AiRunner::Core {
    tk::ProviderContainer* container;
    std::string projectId;
    std::function<void()> changed;
    AiRunState state;
    Action lastAction;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    void notify() const {
        if (*alive && changed) changed();
    }
};

// Core is an aggregate: the two empty braces fill `state` and `lastAction`, and `alive` takes its
// own initializer. A new field placed among the first five must be matched here.
AiRunner::AiRunner(tk::ProviderContainer& container, std::string projectId, std::function<void()> changed)
    : core_(std::make_shared<Core>(Core{&container, std::move(projectId), std::move(changed), {}, {}})) {}

AiRunner::~AiRunner() {
    *core_->alive = false;
    // Also releases whatever the callback captured, which a Core kept by a running action would
    // otherwise hold on to.
    core_->changed = nullptr;
}

const AiRunState& AiRunner::state() const { return core_->state; }
const std::string& AiRunner::projectId() const { return core_->projectId; }
tk::ProviderContainer& AiRunner::container() const { return *core_->container; }
// A running action can keep the Core, and so this flag, in existence after the runner has gone.
// Callers must test the value as well as lock().
std::weak_ptr<const bool> AiRunner::alive() const { return core_->alive; }

// Asks exists() first, so a project without an editor state gives nullptr and never reaches
// notifier().
EditorController* AiRunner::ctlOf(tk::ProviderContainer& container, const std::string& projectId) {
    const auto p = editorProvider(projectId);
    if (!container.exists(p)) return nullptr;
    return &container.notifier(p);
}

EditorController* AiRunner::ctl() const { return ctlOf(*core_->container, core_->projectId); }

ProjectPtr AiRunner::project() const {
    EditorController* c = ctl();
    return c ? c->project() : nullptr;
}

// `core` is copied before anything can suspend, because `this` may be gone on resumption.
// project() still goes through `this`, so it has to stay ahead of the first co_await.
QCoro::Task<bool> AiRunner::ensureSynced(bool mustSync) {
    auto core = core_;
    tk::ProviderContainer& c = *core->container;
    const auto api = c.read(tessaroApiProvider);
    if (!api || !api->services().hasApi()) {
        // Nothing to reach: said plainly, and no retry that could never succeed.
        core->state.error = L10n::of().errNotAvailable();
        core->state.retryable = false;
        core->notify();
        co_return false;
    }
    if (!c.read(accountProvider).signedIn()) {
        core->state.error = L10n::of().errSignedOut();
        core->state.retryable = false;
        core->notify();
        co_return false;
    }
    const ProjectPtr p = project();
    if (!p) co_return !mustSync;
    auto& account = c.notifier(accountProvider);
    if (!mustSync) {
        try {
            QCoro::Task<bool> syncing = account.syncProject(p);
            // A false result and an exception are treated alike here: both are logged and the
            // action goes on.
            if (!co_await std::move(syncing)) AppLog::write("ai: sync before the request failed");
        } catch (...) {
            AppLog::write("ai: sync before the request failed (" + AppLog::describe(std::current_exception()) + ")");
        }
        co_return true;
    }
    const bool ok = co_await account.syncProject(p);
    // Turns a plain false into the error that aiRetryable() accepts, so run() can offer a retry.
    // An exception thrown by syncProject() itself passes through unchanged.
    if (!ok) std::rethrow_exception(ProjectSyncError::pointer());
    co_return true;
}

// A lambda's coroutine refers to the captures stored inside `action`. Taken by value, it lives in
// this frame until the await ends; a reference could dangle at the first suspension.
QCoro::Task<> AiRunner::run(Action action) {
    auto core = core_;
    if (core->state.busy || !action) co_return;
    core->lastAction = action;
    AiRunState& s = core->state;
    s.busy = true;
    s.hasLastAction = true;
    s.error.reset();
    s.notice.reset();
    s.details.reset();
    s.showDetails = false;
    s.retryable = false;
    s.progress = 0;
    core->notify();
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Logged even when the runner is gone; only the visible error fields below depend on
        // `alive`.
        AppLog::write("ai: action failed: " + logSafe(v2ErrorDetails(failure).value_or(AppLog::describe(failure))));
        if (*core->alive) {
            s.error = v2ErrorMessage(failure);
            s.details = v2ErrorDetails(failure);
            s.retryable = aiRetryable(failure);
        }
    }
    // Lowered after the error fields are set, so a single notification shows the end of the run
    // and its failure together.
    s.busy = false;
    core->notify();
}

// run() keeps the action whether it fails or succeeds, so this can repeat a successful one too.
// While busy, the call ends inside run() without effect.
QCoro::Task<> AiRunner::retry() {
    auto core = core_;
    if (!core->lastAction) co_return;
    Action again = core->lastAction;
    co_await run(std::move(again));
}

bool AiRunner::applyOps(const Json& reply) { return applyOpsTo(*core_->container, core_->projectId, reply); }

// False also covers a closed editor. The haptic fires before the operations are applied, so it
// does not confirm that they succeeded.
bool AiRunner::applyOpsTo(tk::ProviderContainer& container, const std::string& projectId, const Json& reply) {
    const std::optional<Json> ops = aiReplyOps(reply);
    if (!ops) return false;
    EditorController* c = ctlOf(container, projectId);
    if (!c) return false;
    Haptics::medium();
    return c->applyAiOps(*ops);
}

AiRunner::ProgressSink AiRunner::progressSink() const {
    // Weak, so a sink stored elsewhere does not prolong the Core. lock() covers a freed Core,
    // `alive` one that a running action still holds.
    std::weak_ptr<Core> weak = core_;
    return [weak](double progress) {
        const auto core = weak.lock();
        if (!core || !*core->alive) return;
        core->state.progress = progress;
        core->notify();
    };
}

// Takes its arguments by value because the coroutine may outlast the caller's variables.
QCoro::Task<Json> AiRunner::followJob(std::shared_ptr<TessaroV2> v2, Json started, ProgressSink progress) {
    Json reply = std::move(started);
    if (const auto job = aiJobId(reply)) {
        std::function<void(const Json&)> onUpdate = [progress](const Json& update) {
            if (progress) progress(aiProgressOf(update));
        };
        QCoro::Task<Json> waiting = v2->waitJob(*job, onUpdate);
        reply = co_await std::move(waiting);
    }
    // Checks a direct reply as well as a job's last one: a start reply with status "failed" and no
    // id throws too.
    aiThrowIfJobFailed(reply);
    co_return reply;
}

void AiRunner::setNotice(std::optional<QString> text) {
    core_->state.notice = std::move(text);
    core_->notify();
}

void AiRunner::setError(std::optional<QString> text) {
    core_->state.error = std::move(text);
    core_->notify();
}

void AiRunner::toggleDetails() {
    core_->state.showDetails = !core_->state.showDetails;
    core_->notify();
}

std::optional<Json> aiReplyOps(const Json& reply) {
    if (!reply.is_object()) return std::nullopt;
    Json ops;
    const auto it = reply.find("ops");
    // A present "ops" decides alone: {"ops":[],"result":{"ops":[1]}} gives nothing, while a null
    // "ops" lets the nested list through.
    if (it != reply.end() && !it->is_null()) {
        ops = *it;
    } else if (const auto r = reply.find("result"); r != reply.end() && r->is_object()) {
        if (const auto o = r->find("ops"); o != r->end()) ops = *o;
    }
    if (!ops.is_array() || ops.empty()) return std::nullopt;
    return ops;
}

std::optional<std::string> aiJobId(const Json& reply) {
    if (!reply.is_object()) return std::nullopt;
    // The first non-null key settles it: {"job_id":null,"id":"a1"} gives "a1", but
    // {"job_id":7,"id":"a1"} gives nothing.
    for (const char* key : {"job_id", "id"}) {
        const auto it = reply.find(key);
        if (it == reply.end() || it->is_null()) continue;
        if (it->is_string() && !it->get_ref<const std::string&>().empty()) return it->get<std::string>();
        return std::nullopt;
    }
    return std::nullopt;
}

void aiThrowIfJobFailed(const Json& reply) {
    if (!reply.is_object()) return;
    const auto st = reply.find("status");
    if (st == reply.end() || !st->is_string() || st->get_ref<const std::string&>() != "failed") return;
    std::string message = "failed";
    if (const auto m = reply.find("message"); m != reply.end() && m->is_string() && !m->get_ref<const std::string&>().empty())
        message = m->get<std::string>();
    throw ApiError(500, "job_failed", message);
}

double aiProgressOf(const Json& reply) {
    if (!reply.is_object()) return 0;
    const auto it = reply.find("progress");
    if (it == reply.end() || !it->is_number()) return 0;
    const double v = it->get<double>();
    // Not clamped: 1.5 is returned as it is, and only infinities and NaN become 0.
    return std::isfinite(v) ? v : 0;
}

long aiPercent(double progress) { return std::lround(progress * 100.0); }

QString aiProgressLabel(const QString& label, double progress) {
    // Written as a negation so that NaN also gives the bare label. A progress of 0.004 passes and
    // shows "0 %".
    if (!(progress > 0)) return label;
    return label + " " + QString::number(aiPercent(progress)) + " %";
}

bool aiRetryable(const std::exception_ptr& error) {
    if (aiErrorIs<ProjectSyncError>(error)) return true;
    const V2Error k = v2ErrorKind(error);
    return k == V2Error::offline || k == V2Error::timeout || k == V2Error::busy;
}

bool aiSafeMediaId(const std::string& id) {
    if (id.empty() || id.size() > 128) return false;
    for (const char ch : id) {
        // Explicit ranges keep the test independent of the locale. Without dots or slashes, an id
        // cannot be ".." or name a subfolder.
        const bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                        ch == '_' || ch == '-';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::string> aiMediaFile(const std::string& dir, const std::string& id, const std::string& ext) {
    if (!aiSafeMediaId(id) || dir.empty()) return std::nullopt;
    namespace fs = std::filesystem;
    fs::path base = fs::path(dir).lexically_normal();
    // "/a/b/" keeps its trailing slash when normalized and has no file name; its parent is "/a/b".
    // Without this step the comparison below would refuse every file.
    if (!base.has_filename()) base = base.parent_path();
    const fs::path file = (base / (id + ext)).lexically_normal();
    // `ext` has not been checked, so this catches a separator in it: "/x" would make the parent
    // "<dir>/<id>". The test works on the text of the path, so the file need not exist yet.
    if (file.parent_path() != base) return std::nullopt;
    return file.string();
}

}  // namespace tessaro
