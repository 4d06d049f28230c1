// The behaviour every tab of the editor's AI panel shares: reaching the open project and its
// controller, synchronising the project before server work, one action at a time with a busy
// flag, a failure turned into a localized line (retry where worth it, technical details), a
// success notice, and a reply's edit operations applied as one undo step.
//
// The runner never holds the project: it reads it from the editor state each time. Its state
// lives in a shared core that a running action keeps alive, so an action outlives its tab and
// still reaches the project, while what it would show is dropped once the tab is gone.
#pragma once

#include "model/json.h"
#include "model/project.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tk {
class ProviderContainer;
}

namespace tessaro {

class EditorController;
class TessaroV2;

struct AiRunState {
    bool busy = false;
    std::optional<QString> error{};
    std::optional<QString> notice{};
    std::optional<std::string> details{};
    bool showDetails = false;
    bool retryable = false;
    bool hasLastAction = false;
    // The running job's progress, 0..1; every run starts at 0.
    double progress = 0;
};

class AiRunner {
public:
    using Action = std::function<QCoro::Task<>()>;

    // `changed` runs after every change of the state while the runner lives.
    AiRunner(tk::ProviderContainer& container, std::string projectId, std::function<void()> changed = {});
    ~AiRunner();
    AiRunner(const AiRunner&) = delete;
    AiRunner& operator=(const AiRunner&) = delete;

    const AiRunState& state() const;
    const std::string& projectId() const;
    tk::ProviderContainer& container() const;

    // The project's controller, read (not watched); nullptr without an editor state.
    EditorController* ctl() const;
    ProjectPtr project() const;

    // Whether a server action may go on. Without a configured service: errNotAvailable; signed
    // out: errSignedOut; neither sends anything. No project: false, silently. A failed sync
    // raises ProjectSyncError, unless `mustSync` is false: then it is logged and the action
    // goes on with what the service already has (and without a project too).
    QCoro::Task<bool> ensureSynced(bool mustSync = true);
    // Ignored while busy; a failure becomes the error line and never reaches the caller.
    QCoro::Task<> run(Action action);
    QCoro::Task<> retry();
    // The reply's operations through the controller as one step; false when there are none.
    bool applyOps(const Json& reply);
    // The same for an action whose tab may be gone: reaches the controller by the project id.
    static bool applyOpsTo(tk::ProviderContainer& container, const std::string& projectId, const Json& reply);
    static EditorController* ctlOf(tk::ProviderContainer& container, const std::string& projectId);

    // Reports the running job's progress into state().progress; it may outlive the runner
    // (then it does nothing).
    using ProgressSink = std::function<void(double)>;
    ProgressSink progressSink() const;
    // Follows a started job to its end: the start reply itself when it names no job, else the
    // job's last reply, whose progress goes to `progress`. A "failed" job fails. Needs nothing
    // of the runner, so an action whose tab is gone still finishes.
    static QCoro::Task<Json> followJob(std::shared_ptr<TessaroV2> v2, Json started, ProgressSink progress = {});

    void setNotice(std::optional<QString> text);
    void setError(std::optional<QString> text);
    void toggleDetails();

    // False once the runner is gone; a running action checks it before showing anything.
    std::weak_ptr<const bool> alive() const;

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

// ---- reply readers -------------------------------------------------------------------------

// "ops", else "result"."ops" only when "ops" is absent or null; nothing unless a non-empty list.
std::optional<Json> aiReplyOps(const Json& reply);
// "job_id", else "id", as text; nothing when neither is a non-empty text.
std::optional<std::string> aiJobId(const Json& reply);
// Fails with ApiError(500, "job_failed", message) when the reply's "status" is "failed".
void aiThrowIfJobFailed(const Json& reply);
// A reply's "progress" as a number, 0 when absent or not a number.
double aiProgressOf(const Json& reply);
// progress x 100 to the nearest whole number, halves away from zero.
long aiPercent(double progress);
// "<label> NN %", or the label alone when progress is not above 0.
QString aiProgressLabel(const QString& label, double progress);
// Whether the failure is worth a retry: a sync failure, offline, time-out or a busy service.
bool aiRetryable(const std::exception_ptr& error);

// ---- media files named by the service ------------------------------------------------------

// [A-Za-z0-9_-]{1,128}: the only media ids that may become file names.
bool aiSafeMediaId(const std::string& id);
// "<dir>/<id><ext>" when the id is safe and the result stays inside `dir`, else nothing.
std::optional<std::string> aiMediaFile(const std::string& dir, const std::string& id, const std::string& ext);

}  // namespace tessaro
