// Exports lined up by the user, rendered one after another while editing goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/engine/data/engine_providers.h"
#include "features/export/application/export_runner.h"
#include "features/export/domain/export_options.h"
#include "model/project.h"
#include "toolkit/async/subscription.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/state/notifier.h"
#include "toolkit/state/provider.h"

namespace tessaro {

// A job is open while queued or running. finished() names the other three one by one, so a new end
// state has to be added there as well.
enum class ExportJobStatus { queued, running, done, failed, cancelled };

struct ExportJob {
    std::string id;
    ProjectPtr project;
    ExportOptions options;
    ExportJobStatus status = ExportJobStatus::queued;
    double progress = 0;
    std::optional<std::string> path{};
    std::optional<std::string> error{};

    // A field left out of a patch is nullopt, the same as one set to nullopt, so a patch has no
    // way to ask for path or error to be emptied.
    struct Patch {
        std::optional<ExportJobStatus> status{};
        std::optional<double> progress{};
        std::optional<std::string> path{};
        std::optional<std::string> error{};
    };
    ExportJob copyWith(const Patch& p) const;
    bool finished() const {
        return status == ExportJobStatus::done || status == ExportJobStatus::failed ||
               status == ExportJobStatus::cancelled;
    }
    // Compares field by field, progress included: two copies of one job at 0.4 and 0.5 are
    // unequal.
    bool operator==(const ExportJob&) const = default;
};

using ExportJobs = std::vector<ExportJob>;

class ExportQueue : public tk::Notifier<ExportJobs> {
public:
    using Runner = std::function<ExportRun(std::shared_ptr<MediaEngine>, ProjectPtr, ExportQuality,
                                           std::optional<ExportOptions>)>;

    // The messenger comes in by reference and the class has only a plain pointer for it, so it
    // must outlive the queue.
    explicit ExportQueue(std::shared_ptr<MediaEngine> engine, tk::BinaryMessenger& messenger = tk::appMessenger(),
                         Runner runner = {});
    ~ExportQueue() override;

    // The new job's id.
    std::string add(ProjectPtr project, ExportOptions options);
    void cancel(const std::string& id);
    void clearFinished();

    bool running() const { return *running_; }

private:
    void set(const std::string& id, const std::function<ExportJob(const ExportJob&)>& change);
    // Answers a copy, so what the caller holds doesn't follow later changes to the job.
    std::optional<ExportJob> job(const std::string& id) const;
    void next();
    std::string newId();

    std::shared_ptr<MediaEngine> engine_;
    tk::BinaryMessenger* messenger_;
    Runner runner_;
    // Behind a shared pointer, so a callback holding a copy can still use the flag once the queue
    // is gone.
    std::shared_ptr<bool> running_ = std::make_shared<bool>(false);
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    tk::Subscription current_;
    std::int64_t lastIdMicros_ = 0;
};

// Messenger and runner keep their defaults here, the app's messenger and an empty Runner.
inline const tk::NotifierProvider<ExportQueue> exportQueueProvider{
    [](tk::Ref& ref) { return std::make_shared<ExportQueue>(ref.read(mediaEngineProvider)); }};

}  // namespace tessaro
