/*
 * Holds at most one announced job and reaches the rest of the program through optional callbacks.
 * An event for an unseen job shows it and restarts the hide timer; a press dismisses it, which
 * marks it seen, and then opens the project or retries the job.
 */
#include "features/ai/application/generation_banner_model.h"

namespace tessaro {

GenerationBannerModel::GenerationBannerModel(Deps deps) : deps_(std::move(deps)) {}

void GenerationBannerModel::onEvent(const GenEventPtr& event) {
    if (!event) return;
    const Generation& g = event->generation;
    if (g.seen) return;
    // The editor already shows this result, so it needs no banner.
    if (g.status == GenStatus::done && g.projectId && deps_.location && deps_.location() == "/editor/" + *g.projectId)
        return;
    if (deps_.haptic) deps_.haptic(g.status == GenStatus::done);
    // Hiding leaves the job unseen: a later event may announce it again.
    hide_ = tk::Scheduler::current().timer(hideAfter, [this] { set(std::nullopt); });
    set(g);
}

void GenerationBannerModel::dismiss() {
    hide_ = tk::ScopedTask();
    if (shown_ && deps_.markSeen) deps_.markSeen(shown_->job);
    if (deps_.clearEvent) deps_.clearEvent();
    set(std::nullopt);
}

void GenerationBannerModel::press() {
    if (!shown_) return;
    // Copied first, because dismiss() empties shown_.
    const Generation g = *shown_;
    dismiss();
    if (g.status == GenStatus::done) {
        if (g.projectId && deps_.push) deps_.push("/editor/" + *g.projectId);
    } else if (deps_.retry) {
        deps_.retry(g.job);
    }
}

void GenerationBannerModel::set(std::optional<Generation> g) {
    shown_ = std::move(g);
    if (onChange) onChange();
}

QString bannerProjectName(const Generation& g, const std::vector<ProjectPtr>& projects) {
    // A project with an empty name counts as not found, and the prompt is used.
    if (g.projectId) {
        for (const ProjectPtr& p : projects)
            if (p && p->id() == *g.projectId && !p->name().empty()) return QString::fromStdString(p->name());
    }
    return QString::fromStdString(g.prompt);
}

}  // namespace tessaro
