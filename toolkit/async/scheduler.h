#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace tk {

using Millis = std::chrono::milliseconds;

namespace detail {
struct ScheduledTask {
    std::function<void()> fn;
    bool active = true;  // false once run (one-shot) or cancelled
    std::function<void()> release;  // frees what the scheduler holds for the task
};
}  // namespace detail

// Refers to one scheduled task. Dropping the handle does not cancel the work.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::ScheduledTask> task) : task_(std::move(task)) {}

    // Stops the work from running (again). Safe to call at any time, also from inside the work.
    void cancel();
    // True while the work is still due: a one-shot task that has not run, a periodic task not cancelled.
    bool isActive() const { return task_ && task_->active; }

private:
    std::shared_ptr<detail::ScheduledTask> task_;
};

// Cancels its work when destroyed: for timers owned by an object that may go away first.
class ScopedTask {
public:
    ScopedTask() = default;
    ScopedTask(TaskHandle h) : handle_(std::move(h)) {}  // NOLINT: converting on purpose
    ScopedTask(const ScopedTask&) = delete;
    ScopedTask& operator=(const ScopedTask&) = delete;
    ScopedTask(ScopedTask&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    ScopedTask& operator=(ScopedTask&& o) noexcept {
        if (this != &o) {
            handle_.cancel();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    ~ScopedTask() { handle_.cancel(); }
    void cancel() { handle_.cancel(); }
    bool isActive() const { return handle_.isActive(); }

private:
    TaskHandle handle_;
};

// Every timed rule of the program goes through one Scheduler, on the UI thread.
//  - microtasks run after the current work, before any timer or frame work; a microtask queued
//    by a microtask runs in the same drain;
//  - timers run in due-time order, ties in the order they were scheduled;
//  - after-next-frame callbacks run once the next frame has been painted.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    virtual TaskHandle timer(Millis delay, std::function<void()> fn) = 0;
    // Runs every `interval` until cancelled; an interval below 1 ms counts as 1 ms.
    virtual TaskHandle periodic(Millis interval, std::function<void()> fn) = 0;
    virtual TaskHandle microtask(std::function<void()> fn) = 0;
    virtual TaskHandle afterNextFrame(std::function<void()> fn) = 0;
    // Monotonic time of this scheduler.
    virtual Millis now() const = 0;

    // The process-wide scheduler. Without an override this is the Qt-loop scheduler,
    // created on first use (a QCoreApplication must exist).
    static Scheduler& current();
    // Installs `s` as the current scheduler (nullptr restores the Qt-loop one); returns the previous override.
    static Scheduler* setCurrent(Scheduler* s);
};

// Makes `s` the current scheduler for the life of this object.
class SchedulerOverride {
public:
    explicit SchedulerOverride(Scheduler& s) : previous_(Scheduler::setCurrent(&s)) {}
    SchedulerOverride(const SchedulerOverride&) = delete;
    SchedulerOverride& operator=(const SchedulerOverride&) = delete;
    ~SchedulerOverride() { Scheduler::setCurrent(previous_); }

private:
    Scheduler* previous_;
};

}  // namespace tk
