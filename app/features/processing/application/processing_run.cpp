/*
 * Drives one processing run from loading the project to the route that follows, and turns a step
 * and its fraction into rows, labels and percentages. start loads the project and listens to the
 * pipeline; events pass through onEvent, and the end of the stream leads to finish, which saves
 * the newest snapshot and then changes the route. Coroutines and listeners hold their own copy of
 * the shared alive flag and test it before they change the run, because dispose may have cleared
 * it while they waited.
 */
#include "features/processing/application/processing_run.h"

#include "core/live_activity.h"
#include "core/app_log.h"
#include "core/ui/haptics.h"
#include "l10n/l10n.h"

#include <algorithm>
#include <cmath>

namespace tessaro {

namespace processing_run_impl {
namespace {

// Rows and overall progress compare steps by this number, so the enumerators must keep the order
// in which the steps run.
int stepIndex(PipelineStep step) { return static_cast<int>(step); }

constexpr std::array<PipelineStep, 4> kRowSteps{PipelineStep::analyze, PipelineStep::cut, PipelineStep::captions,
                                                PipelineStep::reframe};

}  // namespace
}  // namespace processing_run_impl

double overallProgress(PipelineStep step, double fraction) {
    // Index 1 at fraction 0.5 gives (1 + 0.5) / 4 = 0.375; the fraction itself is not clamped.
    const int index = std::clamp(processing_run_impl::stepIndex(step), 0, 3);
    return (index + fraction) / 4.0;
}

std::array<StepRow, 4> stepRows(PipelineStep current, double fraction) {
    std::array<StepRow, 4> rows{};
    int now = processing_run_impl::stepIndex(current);
    // The event after a step's last source says that step is through while the next one
    // works without an event of its own yet: that step reads done and the next runs at 0 %,
    // never "100 %" beside a spinner. The overall progress is the same either way.
    if (fraction >= 1 && now < processing_run_impl::stepIndex(PipelineStep::done)) {
        // Index 1 at fraction 1 becomes index 2 at 0, and both give 0.5 overall.
        ++now;
        fraction = 0;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const PipelineStep step = processing_run_impl::kRowSteps[i];
        const int index = processing_run_impl::stepIndex(step);
        if (index < now) rows[i] = {step, StepRowState::done, 1.0};
        else if (index == now) rows[i] = {step, StepRowState::running, fraction};
        else rows[i] = {step, StepRowState::pending, 0.0};
    }
    return rows;
}

QString stepLabel(const L10n& l, PipelineStep step) {
    switch (step) {
        case PipelineStep::analyze: return l.stepAnalyze();
        case PipelineStep::cut: return l.stepCut();
        case PipelineStep::captions: return l.stepCaptions();
        case PipelineStep::reframe: return l.stepReframe();
        case PipelineStep::done: break;
    }
    return l.liveAnalyzing();
}

QString stepPercentText(double fraction) {
    // Halves round away from zero, so 0.125 reads 13 %, and 0.996 already reads 100 %.
    return QString::number(static_cast<long long>(std::llround(fraction * 100))) + QStringLiteral(" %");
}

std::string routeAfterProcessing(const Project& project) {
    const Json& extra = project.extra();
    // Only the presence of the keys counts: a montageDone of false still leads to the editor.
    const bool montage = extra.is_object() && extra.contains("montage") && !extra.contains("montageDone");
    return (montage ? "/montage/" : "/editor/") + project.id();
}

LiveActivitySink LiveActivitySink::app() {
    LiveActivitySink sink;
    sink.start = [](const std::string& kind, const std::string& label, const std::string& name) {
        LiveActivity::start(kind, label, name);
    };
    sink.update = [](const std::string& label, double progress) { LiveActivity::update(label, progress); };
    sink.end = [](const std::string& label, bool success) { LiveActivity::end(label, success); };
    sink.isCurrent = [](const std::string& kind, const std::string& name) {
        const auto& now = RunningTask::current().state();
        return now && now->kind == kind && now->name == name;
    };
    return sink;
}

ProcessingRun::ProcessingRun(std::string projectId, ProcessingDeps deps)
    : id_(std::move(projectId)), deps_(std::move(deps)) {}

ProcessingRun::~ProcessingRun() { dispose(); }

void ProcessingRun::changed() {
    if (onChanged) onChanged();
}

void ProcessingRun::start() {
    // started_ is not reset, so a run that failed to open cannot be started again.
    if (started_) return;
    started_ = true;
    unawaited(load());
}

QCoro::Task<> ProcessingRun::load() {
    auto alive = alive_;
    ProjectPtr project;
    try {
        auto loading = deps_.load(id_);
        project = co_await std::move(loading);
    } catch (...) {
        AppLog::write("processing: cannot open " + id_ + ": " + AppLog::describe(std::current_exception()));
        project = nullptr;
    }
    if (!*alive) co_return;
    if (!project) {
        phase_ = Phase::openFailed;
        changed();
        co_return;
    }
    // If the pipeline ends without an event, this loaded project is what finish saves.
    last_ = project;
    thumbnail_ = project->thumbnailPath();
    phase_ = Phase::running;
    const L10n& l = L10n::of();
    taskName_ = project->name().empty() ? l.projectUntitled().toStdString() : project->name();
    if (deps_.live.start) deps_.live.start("analyze", stepLabel(l, step_).toStdString(), taskName_);
    taskOpen_ = true;
    changed();

    tk::Stream<PipelineProgress> stream = deps_.pipeline(project);
    ProcessingRun* self = this;
    subscription_ = stream.listen(
        [self, alive](const PipelineProgress& event) {
            if (*alive) self->onEvent(event);
        },
        [alive](std::exception_ptr error) {
            // The stream ends after its error; the completion saves what arrived.
            if (*alive) AppLog::write("processing: " + AppLog::describe(error));
        },
        [self, alive] {
            if (*alive) unawaited(self->finish());
        });
}

void ProcessingRun::onEvent(const PipelineProgress& event) {
    if (event.project) last_ = event.project;
    // Compared before step_ is overwritten below, or the step change would go unnoticed.
    if (event.step != step_) Haptics::light();
    if (!thumbnail_ && last_ && last_->thumbnailPath()) thumbnail_ = last_->thumbnailPath();
    step_ = event.step;
    fraction_ = event.fraction;
    changed();
    const double progress = overall();
    // Measured from the last value sent, so small moves add up: after 0.25, 0.26 is held back and
    // 0.28 goes out. The start value of -1 lets the first event through.
    if (std::abs(progress - lastSent_) >= 0.02) {
        lastSent_ = progress;
        if (deps_.live.update) deps_.live.update(stepLabel(L10n::of(), step_).toStdString(), progress);
    }
}

QCoro::Task<> ProcessingRun::finish() {
    auto alive = alive_;
    phase_ = Phase::saving;
    saveError_.reset();
    changed();
    // Kept locally so that the save and the route use the same project.
    const ProjectPtr snapshot = last_;
    try {
        auto saving = deps_.save(snapshot);
        co_await std::move(saving);
    } catch (...) {
        const std::string reason = AppLog::describe(std::current_exception());
        AppLog::write("processing: save failed: " + reason);
        if (!*alive) co_return;
        saveError_ = reason;
        // taskOpen_ stays set here, so a retry can still end the task as a success, or dispose as
        // a failure.
        phase_ = Phase::saveFailed;
        changed();
        co_return;
    }
    if (*alive) {
        phase_ = Phase::finished;
        taskOpen_ = false;
        if (deps_.live.end) deps_.live.end(L10n::of().processingDone().toStdString(), true);
    }
    Haptics::heavy();
    if (!*alive) co_return;
    changed();
    if (deps_.replaceRoute) deps_.replaceRoute(routeAfterProcessing(*snapshot));
}

void ProcessingRun::retrySave() {
    // finish sets the phase to saving before it first waits, so a second tap during a retry stops
    // here.
    if (phase_ != Phase::saveFailed) return;
    unawaited(finish());
}

void ProcessingRun::dispose() {
    // The flag makes a second call, such as the destructor's, do nothing. It is cleared before the
    // cancel, so a callback still on its way finds the run dead.
    if (!*alive_) return;
    *alive_ = false;
    subscription_.cancel();
    // Left unfinished: the task this run put up must not stay busy for ever.
    if (taskOpen_) {
        taskOpen_ = false;
        if (deps_.live.isCurrent && deps_.live.isCurrent("analyze", taskName_) && deps_.live.end)
            deps_.live.end(stepLabel(L10n::of(), step_).toStdString(), false);
    }
}

}  // namespace tessaro
