/*
 * Keeps timers, microtasks and frame callbacks in queues and runs them on the caller's thread,
 * moving a stored clock instead of waiting. Timers sit in a map ordered by due time, and advance()
 * and advanceToNextTimer() both take them from the front through runNextTimerUntil(), which drains
 * the microtasks after each one. Cancelled tasks stay queued but inactive, and are skipped when
 * reached.
 */
#include "toolkit/async/fake_scheduler.h"

#include <algorithm>

namespace tk {

namespace {
void runDueOnce(const std::shared_ptr<detail::ScheduledTask>& task) {
    if (!task->active) return;
    // Marked done and emptied before the call, so the task cannot run twice, even if the work
    // throws or pumps the scheduler again.
    task->active = false;
    auto fn = std::exchange(task->fn, {});
    task->release = {};
    if (fn) fn();
}
}  // namespace

TaskHandle FakeScheduler::addTimer(Millis due, Millis interval, std::function<void()> fn) {
    auto task = std::make_shared<detail::ScheduledTask>();
    task->fn = std::move(fn);
    // The sequence number keeps keys unique and breaks ties: two timers due at 5 ms run in the
    // order they were added.
    timers_.emplace(std::make_pair(due, nextSeq_++), TimerEntry{interval, task});
    return TaskHandle(task);
}

TaskHandle FakeScheduler::timer(Millis delay, std::function<void()> fn) {
    return addTimer(now_ + std::max(delay, Millis{0}), Millis{0}, std::move(fn));
}

TaskHandle FakeScheduler::periodic(Millis interval, std::function<void()> fn) {
    // At least 1 ms, because a zero interval marks a one-shot and would also re-arm at the same
    // instant, so advance() would never finish.
    const auto step = std::max(interval, Millis{1});
    return addTimer(now_ + step, step, std::move(fn));
}

TaskHandle FakeScheduler::microtask(std::function<void()> fn) {
    auto task = std::make_shared<detail::ScheduledTask>();
    task->fn = std::move(fn);
    microtasks_.push_back(task);
    return TaskHandle(task);
}

TaskHandle FakeScheduler::afterNextFrame(std::function<void()> fn) {
    auto task = std::make_shared<detail::ScheduledTask>();
    task->fn = std::move(fn);
    frameCallbacks_.push_back(task);
    return TaskHandle(task);
}

void FakeScheduler::flushMicrotasks() {
    while (!microtasks_.empty()) {
        auto task = std::move(microtasks_.front());
        microtasks_.pop_front();
        runDueOnce(task);
    }
}

// Runs at most one live timer due by `limit` and tells whether it did, so callers can loop on it.
bool FakeScheduler::runNextTimerUntil(Millis limit) {
    while (!timers_.empty()) {
        auto it = timers_.begin();
        if (it->first.first > limit) return false;
        const Millis due = it->first.first;
        TimerEntry entry = std::move(it->second);
        timers_.erase(it);
        // A cancelled timer is dropped without moving the clock.
        if (!entry.task->active) continue;
        // An overdue timer must not turn the clock back.
        now_ = std::max(now_, due);
        if (entry.interval.count() == 0) {
            runDueOnce(entry.task);
        } else {
            // Re-armed before running, so the work can cancel its own next run.
            timers_.emplace(std::make_pair(due + entry.interval, nextSeq_++), entry);
            // Copied because the work may cancel its own task while it runs. The next run was set
            // from `due`, not from the clock, so a 10 ms period stays at 10, 20, 30.
            auto fn = entry.task->fn;
            if (fn) fn();
        }
        flushMicrotasks();
        return true;
    }
    return false;
}

void FakeScheduler::advance(Millis d) {
    const Millis target = now_ + std::max(d, Millis{0});
    // Drained before the timers, so a timer that a microtask adds can still fall within this
    // advance.
    flushMicrotasks();
    while (runNextTimerUntil(target)) {
    }
    // Covers the stretch after the last timer: advancing 50 ms past a timer at 30 ends at 50.
    now_ = std::max(now_, target);
    flushMicrotasks();
}

bool FakeScheduler::advanceToNextTimer() {
    flushMicrotasks();
    return runNextTimerUntil(Millis::max());
}

void FakeScheduler::pumpFrame() {
    flushMicrotasks();
    // Taken after the drain, so callbacks queued by those microtasks still belong to this frame,
    // while later ones wait for the next.
    auto callbacks = std::exchange(frameCallbacks_, {});
    for (std::size_t i = 0; i < callbacks.size(); ++i) {
        try {
            runDueOnce(callbacks[i]);
            flushMicrotasks();
        } catch (...) {
            // The rest of this frame's callbacks still belong to it: keep them for the next pump.
            frameCallbacks_.insert(frameCallbacks_.begin(), callbacks.begin() + i + 1, callbacks.end());
            throw;
        }
    }
}

int FakeScheduler::pendingTimers() const {
    // Counts active entries, since the map's size would include cancelled timers not yet reached.
    return static_cast<int>(std::count_if(timers_.begin(), timers_.end(),
                                          [](const auto& e) { return e.second.task->active; }));
}

int FakeScheduler::pendingMicrotasks() const {
    return static_cast<int>(
        std::count_if(microtasks_.begin(), microtasks_.end(), [](const auto& t) { return t->active; }));
}

int FakeScheduler::pendingFrameCallbacks() const {
    return static_cast<int>(std::count_if(frameCallbacks_.begin(), frameCallbacks_.end(),
                                          [](const auto& t) { return t->active; }));
}

}  // namespace tk
