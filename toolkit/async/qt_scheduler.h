#pragma once

#include "toolkit/async/scheduler.h"

#include <QElapsedTimer>
#include <QObject>
#include <deque>
#include <memory>
#include <vector>

namespace tk {

// The Scheduler on the Qt event loop of the thread that created it (the UI thread).
// Microtasks drain in one posted call; frame callbacks run on the next loop pass, after
// the pending window repaints have been painted.
class QtScheduler final : public Scheduler {
public:
    QtScheduler();
    ~QtScheduler() override;

    TaskHandle timer(Millis delay, std::function<void()> fn) override;
    TaskHandle periodic(Millis interval, std::function<void()> fn) override;
    TaskHandle microtask(std::function<void()> fn) override;
    TaskHandle afterNextFrame(std::function<void()> fn) override;
    Millis now() const override;

private:
    TaskHandle startTimer(Millis delay, bool repeat, std::function<void()> fn);
    void drainMicrotasks();
    void runFrame();

    std::unique_ptr<QObject> context_;
    QElapsedTimer clock_;
    std::deque<std::shared_ptr<detail::ScheduledTask>> microtasks_;
    bool microtasksPosted_ = false;
    std::vector<std::shared_ptr<detail::ScheduledTask>> frameCallbacks_;
    bool framePosted_ = false;
};

}  // namespace tk
