#pragma once

#include "toolkit/async/scheduler.h"

#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace tk {

namespace detail {
struct StopState {
    bool stopped = false;
    std::uint64_t next = 0;
    std::map<std::uint64_t, std::function<void()>> waiters;
};
}  // namespace detail

// What a waiting coroutine holds to learn that its owner has stopped it.
class StopToken {
public:
    StopToken() = default;
    explicit StopToken(std::shared_ptr<detail::StopState> s) : state_(std::move(s)) {}
    bool stopRequested() const { return state_ && state_->stopped; }
    const std::shared_ptr<detail::StopState>& state() const { return state_; }

private:
    std::shared_ptr<detail::StopState> state_;
};

// Held by an object whose coroutines sleep: stopping it (or destroying it) wakes every
// `delay(..., token())` at once, so no frame is left waiting on a timer nobody will run.
// The woken coroutine must check its owner is still there before going on.
class StopSource {
public:
    StopSource() : state_(std::make_shared<detail::StopState>()) {}
    StopSource(const StopSource&) = delete;
    StopSource& operator=(const StopSource&) = delete;
    ~StopSource() { stop(); }

    StopToken token() const { return StopToken(state_); }
    bool stopped() const { return state_->stopped; }
    void stop() {
        if (state_->stopped) return;
        state_->stopped = true;
        auto waiters = std::exchange(state_->waiters, {});
        for (auto& [id, wake] : waiters) wake();
    }

private:
    std::shared_ptr<detail::StopState> state_;
};

// `co_await tk::delay(ms)` inside a QCoro::Task: resumes through the scheduler's timer,
// so fake time drives coroutines exactly as it drives callbacks. With a stop token it also
// resumes, at once and without the timer, when the token's source stops.
class Delay {
public:
    Delay(Millis d, Scheduler& s, StopToken stop = {}) : delay_(d), scheduler_(&s), stop_(std::move(stop)) {}
    bool await_ready() const noexcept { return stop_.stopRequested(); }
    void await_suspend(std::coroutine_handle<> h) {
        const auto& st = stop_.state();
        if (!st) {
            scheduler_->timer(delay_, [h] { h.resume(); });
            return;
        }
        const std::uint64_t id = st->next++;
        auto timer = std::make_shared<TaskHandle>();
        std::weak_ptr<detail::StopState> weak = st;
        *timer = scheduler_->timer(delay_, [h, weak, id] {
            if (auto s = weak.lock()) s->waiters.erase(id);
            h.resume();
        });
        st->waiters.emplace(id, [h, timer] {
            timer->cancel();
            h.resume();
        });
    }
    void await_resume() const noexcept {}

private:
    Millis delay_;
    Scheduler* scheduler_;
    StopToken stop_;
};

inline Delay delay(Millis d) { return Delay(d, Scheduler::current()); }
inline Delay delay(Millis d, Scheduler& s) { return Delay(d, s); }
inline Delay delay(Millis d, Scheduler& s, StopToken stop) { return Delay(d, s, std::move(stop)); }

}  // namespace tk
