// The generations the program follows in the background: started from the generate screen,
// polled with back-off and a 30-minute deadline, paused while signed out, imported with
// retries when done, kept across restarts under the plain key "gen.jobs.v1", and recovered
// from the server when they finished while the program was closed. Their ends are announced
// through GenEventController. All timing goes through the Scheduler.
#pragma once

#include "features/account/data/tessaro_v2.h"
#include "features/ai/domain/generation.h"
#include "model/project.h"
#include "core/prefs/key_value_store.h"
#include "toolkit/async/delay.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/async/subscription.h"
#include "toolkit/state/notifier.h"
#include "toolkit/state/provider.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tessaro {

inline constexpr std::string_view kGenJobsKey = "gen.jobs.v1";

struct GenEvent {
    Generation generation;
};
using GenEventPtr = std::shared_ptr<const GenEvent>;

// The latest end of a generation; a new event object for every announcement.
class GenEventController : public tk::Notifier<GenEventPtr> {
public:
    GenEventController() : tk::Notifier<GenEventPtr>(nullptr) {}
    // Named with an underscore: "emit" is a Qt keyword.
    GenEventPtr emit_(const Generation& generation);
};

using GenerationList = std::shared_ptr<const std::vector<Generation>>;

struct GenerationsDeps {
    std::shared_ptr<TessaroV2> v2;
    std::shared_ptr<KeyValueStore> prefs;
    std::shared_ptr<GenEventController> events;
    std::function<bool()> signedIn;
    // Calls back with the new flag whenever the signed-in flag changes.
    std::function<tk::Subscription(std::function<void(bool)>)> watchSignedIn;
    // Brings a server project onto this machine (unsaved).
    std::function<QCoro::Task<ProjectPtr>(std::string projectId)> importProject;
    // Saves it into the project list.
    std::function<QCoro::Task<>(ProjectPtr)> upsert;
    // The ids of the local projects, once the list has loaded.
    std::function<QCoro::Task<std::vector<std::string>>()> localProjectIds;
    std::function<tk::DateTime()> now = [] { return tk::DateTime::now(); };
    tk::Scheduler* scheduler = nullptr;  // the current one when null
};

class GenerationsController : public tk::Notifier<GenerationList> {
public:
    static constexpr tk::Millis kPollInterval{1500};
    static constexpr tk::Millis kMaxPollInterval{15000};
    static constexpr tk::Millis kDeadline{1800 * 1000};

    // Restores the kept list in a microtask.
    explicit GenerationsController(GenerationsDeps deps);
    ~GenerationsController() override;

    const std::vector<Generation>& list() const { return *state(); }
    bool restored() const { return restored_; }
    bool polling(const std::string& jobId) const { return polled_.count(jobId) > 0; }

    // Posts the job and starts following it; a failure reaches the caller and adds nothing.
    QCoro::Task<Generation> start(Json body);
    std::optional<Generation> byJob(const std::string& jobId) const;
    void markSeen(const std::string& jobId);
    void remove(const std::string& jobId);
    QCoro::Task<> retry(std::string jobId);
    QCoro::Task<> refreshFromServer();
    // Sends a client failure to the service; every failure of the report is ignored.
    void reportClientError(std::string where, std::exception_ptr error, std::string stack, Json extra = Json::object());

private:
    void restore();
    void track(const std::string& jobId);
    QCoro::Task<> pollLoop(std::string jobId, std::shared_ptr<bool> alive);
    QCoro::Task<> importJob(std::string jobId, std::string projectId);
    void set(const std::string& jobId, const std::function<Generation(const Generation&)>& change);
    void save();
    void putFirst(Generation g);
    void trackActive();
    void onSignedIn(bool signedIn);
    tk::Scheduler& clock() const;

    GenerationsDeps d_;
    bool restored_ = false;
    std::set<std::string> polled_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    tk::Subscription signIn_;
    tk::ScopedTask restoreTask_;
    tk::StopSource sleeps_;  // wakes the poll and import waits when the controller goes away
};

extern const tk::NotifierProvider<GenEventController> genEventProvider;
extern const tk::NotifierProvider<GenerationsController> generationsProvider;

}  // namespace tessaro
