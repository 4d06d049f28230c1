#pragma once

#include "toolkit/async/scheduler.h"

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tk {

namespace detail {
template <typename T>
struct FutureState {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    std::vector<std::function<void()>> waiters;
};
}  // namespace detail

// A result that arrives later. Awaitable from a QCoro::Task; waiters resume in a microtask of
// the current scheduler, never inside the code that completes it. Copies share the result.
template <typename T>
class Future {
public:
    Future() = default;
    explicit Future(std::shared_ptr<detail::FutureState<T>> s) : state_(std::move(s)) {}

    bool isValid() const { return static_cast<bool>(state_); }
    bool isCompleted() const { return state_ && state_->done; }
    // The result of a completed future; rethrows its error.
    const T& result() const {
        if (!isCompleted()) throw std::logic_error("tk::Future: not completed");
        if (state_->error) std::rethrow_exception(state_->error);
        return *state_->value;
    }
    // Runs `fn` (in a microtask) once the future completes, with or without an error.
    void onComplete(std::function<void()> fn) const {
        if (!state_) return;
        if (state_->done) {
            Scheduler::current().microtask(std::move(fn));
        } else {
            state_->waiters.push_back(std::move(fn));
        }
    }

    bool await_ready() const noexcept { return isCompleted(); }
    void await_suspend(std::coroutine_handle<> h) const {
        if (!state_) throw std::logic_error("tk::Future: awaiting an empty future");
        state_->waiters.push_back([h] { h.resume(); });
    }
    T await_resume() const { return result(); }

private:
    std::shared_ptr<detail::FutureState<T>> state_;
};

// The producing side of a Future: completes it once, with a value or an error.
template <typename T>
class Completer {
public:
    Completer() : state_(std::make_shared<detail::FutureState<T>>()) {}

    Future<T> future() const { return Future<T>(state_); }
    bool isCompleted() const { return state_->done; }

    void complete(T value) {
        checkOpen();
        state_->value = std::move(value);
        finish();
    }
    void completeError(std::exception_ptr error) {
        checkOpen();
        state_->error = std::move(error);
        finish();
    }

private:
    void checkOpen() const {
        if (state_->done) throw std::logic_error("tk::Completer: already completed");
    }
    void finish() {
        state_->done = true;
        auto waiters = std::exchange(state_->waiters, {});
        for (auto& w : waiters) Scheduler::current().microtask(std::move(w));
    }

    std::shared_ptr<detail::FutureState<T>> state_;
};

}  // namespace tk
