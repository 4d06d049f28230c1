#pragma once

#include "toolkit/async/scheduler.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace tk {

// A Scheduler whose clock moves only when a test says so. Work runs on the calling thread,
// inside advance/flushMicrotasks/pumpFrame; an exception thrown by work propagates to the caller.
class FakeScheduler final : public Scheduler {
public:
    explicit FakeScheduler(Millis start = Millis{0}) : now_(start) {}

    TaskHandle timer(Millis delay, std::function<void()> fn) override;
    TaskHandle periodic(Millis interval, std::function<void()> fn) override;
    TaskHandle microtask(std::function<void()> fn) override;
    TaskHandle afterNextFrame(std::function<void()> fn) override;
    Millis now() const override { return now_; }

    // Moves the clock forward by `d`, running every timer that falls due on the way in due-time
    // order (ties in scheduling order), with the microtasks drained first and after each timer.
    // A zero advance runs the microtasks and the timers already due.
    void advance(Millis d);
    // Runs the queued microtasks, including those they queue.
    void flushMicrotasks();
    // Paints a frame: drains microtasks, then runs the after-next-frame callbacks queued before
    // this call (those queued meanwhile wait for the next frame), draining microtasks after each.
    void pumpFrame();
    // Advances exactly to the next due timer and runs it; false when no timer is pending.
    bool advanceToNextTimer();

    int pendingTimers() const;
    int pendingMicrotasks() const;
    int pendingFrameCallbacks() const;

private:
    struct TimerEntry {
        Millis interval{0};  // zero for one-shot
        std::shared_ptr<detail::ScheduledTask> task;
    };
    TaskHandle addTimer(Millis due, Millis interval, std::function<void()> fn);
    bool runNextTimerUntil(Millis limit);

    Millis now_;
    std::uint64_t nextSeq_ = 0;
    std::map<std::pair<Millis, std::uint64_t>, TimerEntry> timers_;
    std::deque<std::shared_ptr<detail::ScheduledTask>> microtasks_;
    std::vector<std::shared_ptr<detail::ScheduledTask>> frameCallbacks_;
};

}  // namespace tk
