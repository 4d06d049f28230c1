#include "toolkit/async/scheduler.h"

#include "toolkit/async/qt_scheduler.h"

#include <utility>

namespace tk {

void TaskHandle::cancel() {
    if (!task_) return;
    task_->active = false;
    // Drop the work's captures now: a cancelled timer must not keep its owner's data alive.
    auto fn = std::exchange(task_->fn, {});
    if (auto release = std::exchange(task_->release, {})) release();
}

namespace {
Scheduler* g_override = nullptr;
}

Scheduler& Scheduler::current() {
    if (g_override) return *g_override;
    // Never destroyed: its timers must not outlive the event loop they belong to at exit.
    static QtScheduler* loop = new QtScheduler;
    return *loop;
}

Scheduler* Scheduler::setCurrent(Scheduler* s) { return std::exchange(g_override, s); }

}  // namespace tk
