/*
 * Holds the one running task in a process-wide notifier, so a second start replaces the first task
 * and an end clears whatever is shown.
 */
#include "core/live_activity.h"

#include <algorithm>

namespace tessaro {

RunningTask RunningTask::withProgress(double p) const {
    RunningTask t = *this;
    t.progress = std::clamp(p, 0.0, 1.0);
    return t;
}

tk::Notifier<std::optional<RunningTask>>& RunningTask::current() {
    static auto* task = new tk::Notifier<std::optional<RunningTask>>(std::nullopt);
    return *task;
}

void LiveActivity::start(const std::string& kind, const std::string&, const std::string& name) {
    RunningTask::current().setState(RunningTask{kind, name, std::nullopt});
}

void LiveActivity::update(const std::string&, double progress) {
    const auto& now = RunningTask::current().state();
    // Progress that comes before a start or after an end is dropped, so it cannot bring a task
    // back.
    if (now) RunningTask::current().setState(now->withProgress(progress));
}

void LiveActivity::end(const std::string&, bool) { RunningTask::current().setState(std::nullopt); }

}  // namespace tessaro
