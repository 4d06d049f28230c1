/*
 * Lends a single slot to callers in arrival order: acquire() queues a waiter, and grantNext()
 * hands the slot to the first uncancelled one when it is free.
 */
#include "features/export/application/export_slot.h"

#include <algorithm>
#include <utility>

#include "toolkit/async/scheduler.h"

namespace tessaro {

ExportSlot& ExportSlot::instance() {
    static ExportSlot slot;
    return slot;
}

void ExportSlot::Waiter::cancel() {
    cancelled_ = true;
    onGranted_ = nullptr;
}

std::shared_ptr<ExportSlot::Waiter> ExportSlot::acquire(std::function<void()> onGranted) {
    auto w = std::make_shared<Waiter>();
    w->onGranted_ = std::move(onGranted);
    line_.push_back(w);
    if (!busy_) grantNext();
    return w;
}

void ExportSlot::release() {
    busy_ = false;
    grantNext();
}

std::size_t ExportSlot::waiting() const {
    return static_cast<std::size_t>(
        std::count_if(line_.begin(), line_.end(), [](const auto& w) { return !w->cancelled_; }));
}

void ExportSlot::grantNext() {
    while (!line_.empty() && line_.front()->cancelled_) line_.pop_front();
    if (busy_ || line_.empty()) return;
    auto w = line_.front();
    line_.pop_front();
    // Taken before the microtask runs, so an acquire() in between queues instead of being granted
    // too.
    busy_ = true;
    w->granted_ = true;
    tk::Scheduler::current().microtask([this, w] {
        // A cancel() after the grant leaves nobody to call release(), so the slot is passed on
        // here.
        if (w->cancelled_ || !w->onGranted_) {
            release();
            return;
        }
        // Moved out first, so a cancel() inside the callback cannot destroy the function while it
        // runs.
        auto fn = std::exchange(w->onGranted_, nullptr);
        fn();
    });
}

}  // namespace tessaro
