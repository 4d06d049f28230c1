// What the processing screen decides, without widgets: the overall progress and
// the four step rows, the route after the run, and the run itself (load, pipeline,
// running-task indicator, haptics, the one final save) behind small seams so
// tests drive it with fakes and fake time.
#pragma once

#include "features/processing/auto_edit_pipeline.h"
#include "model/project.h"
#include "toolkit/async/stream.h"
#include "toolkit/async/subscription.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessaro {

class L10n;

// (min(max(step index, 0), 3) + fraction) / 4: `done` with fraction 1 gives exactly 1.
double overallProgress(PipelineStep step, double fraction);

enum class StepRowState { pending = 0, running = 1, done = 2 };

struct StepRow {
    PipelineStep step;
    StepRowState state;
    double fraction;
};

// The rows for analyze, cut, captions and reframe, judged against the current step; a step
// whose fraction reached 1 is done and the one after it runs.
std::array<StepRow, 4> stepRows(PipelineStep current, double fraction);

// The step's own label; `done` reads "Analysing" (it is only ever a task label).
QString stepLabel(const L10n& l10n, PipelineStep step);

// A running row's end text: the fraction as a whole percentage, then " %".
QString stepPercentText(double fraction);

// "/montage/<id>" while a montage was asked for and none chosen yet, else "/editor/<id>".
std::string routeAfterProcessing(const Project& project);

// The running-task indicator as the run sees it; `isCurrent` tells whether the task of that
// kind and name is still the one shown (another may have replaced it).
struct LiveActivitySink {
    std::function<void(const std::string& kind, const std::string& label, const std::string& name)> start;
    std::function<void(const std::string& label, double progress)> update;
    std::function<void(const std::string& label, bool success)> end;
    std::function<bool(const std::string& kind, const std::string& name)> isCurrent;

    // The application's indicator.
    static LiveActivitySink app();
};

struct ProcessingDeps {
    // Nothing when there is no such project; may throw for one that cannot be read.
    std::function<QCoro::Task<ProjectPtr>(std::string id)> load;
    // The pipeline's stream for the loaded project.
    std::function<tk::Stream<PipelineProgress>(ProjectPtr project)> pipeline;
    // Stores the final snapshot; throws on failure.
    std::function<QCoro::Task<>(ProjectPtr project)> save;
    LiveActivitySink live;
    // Replaces the current route (no way back).
    std::function<void(const std::string& location)> replaceRoute;
};

class ProcessingRun {
public:
    enum class Phase { loading, openFailed, running, saving, saveFailed, finished };

    ProcessingRun(std::string projectId, ProcessingDeps deps);
    // Same as dispose.
    ~ProcessingRun();
    ProcessingRun(const ProcessingRun&) = delete;
    ProcessingRun& operator=(const ProcessingRun&) = delete;

    // Loads the project and starts the pipeline; once only.
    void start();
    // After a failed final save: tries the same snapshot again.
    void retrySave();
    // The screen goes away: the pipeline listener is cancelled (which stops the run after its
    // current source); a task this run started and did not finish is ended while still shown.
    void dispose();

    // Called after every change of what the screen shows.
    std::function<void()> onChanged;

    Phase phase() const { return phase_; }
    PipelineStep step() const { return step_; }
    double fraction() const { return fraction_; }
    double overall() const { return overallProgress(step_, fraction_); }
    std::array<StepRow, 4> rows() const { return stepRows(step_, fraction_); }
    const std::optional<std::string>& thumbnailPath() const { return thumbnail_; }
    const ProjectPtr& lastSnapshot() const { return last_; }
    // The reason of the last failed save, as the error told it.
    const std::optional<std::string>& saveError() const { return saveError_; }
    const std::string& projectId() const { return id_; }

private:
    QCoro::Task<> load();
    void onEvent(const PipelineProgress& event);
    QCoro::Task<> finish();
    void changed();

    std::string id_;
    ProcessingDeps deps_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Phase phase_ = Phase::loading;
    PipelineStep step_ = PipelineStep::analyze;
    double fraction_ = 0;
    std::optional<std::string> thumbnail_;
    ProjectPtr last_;
    tk::Subscription subscription_;
    double lastSent_ = -1;
    bool started_ = false;
    bool taskOpen_ = false;  // the running-task indicator holds this run's task
    std::string taskName_;
    std::optional<std::string> saveError_;
};

}  // namespace tessaro
