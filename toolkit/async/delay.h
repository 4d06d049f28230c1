#pragma once

#include "toolkit/async/scheduler.h"

#include <coroutine>

namespace tk {

// `co_await tk::delay(ms)` inside a QCoro::Task: resumes through the scheduler's timer,
// so fake time drives coroutines exactly as it drives callbacks.
class Delay {
public:
    Delay(Millis d, Scheduler& s) : delay_(d), scheduler_(&s) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        scheduler_->timer(delay_, [h] { h.resume(); });
    }
    void await_resume() const noexcept {}

private:
    Millis delay_;
    Scheduler* scheduler_;
};

inline Delay delay(Millis d) { return Delay(d, Scheduler::current()); }
inline Delay delay(Millis d, Scheduler& s) { return Delay(d, s); }

}  // namespace tk
