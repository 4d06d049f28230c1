// Gives up on awaited work after a time measured by the Scheduler, so fake time
// drives the limits in tests exactly as real time does at run time. The work
// itself is not cancelled: it runs on, and its late result is dropped.
#pragma once

#include "core/app_log.h"
#include "toolkit/async/future.h"
#include "toolkit/async/scheduler.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace tessaro {

class TimeLimitExceeded : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {

template <typename T>
QCoro::Task<> runIntoCompleter(QCoro::Task<T> task, tk::Completer<T> done) {
    try {
        T value = co_await std::move(task);
        if (!done.isCompleted()) done.complete(std::move(value));
    } catch (...) {
        if (!done.isCompleted()) done.completeError(std::current_exception());
    }
}

inline QCoro::Task<bool> asBoolTask(QCoro::Task<> task) {
    co_await std::move(task);
    co_return true;
}

}  // namespace detail

// The task's result, or TimeLimitExceeded("<what> took longer than <n> ms") once `limit` has passed.
template <typename T>
QCoro::Task<T> timeLimited(QCoro::Task<T> task, tk::Millis limit, std::string what) {
    tk::Completer<T> done;
    unawaited(detail::runIntoCompleter<T>(std::move(task), done));
    tk::ScopedTask timer = tk::Scheduler::current().timer(limit, [done, what, limit]() mutable {
        if (done.isCompleted()) return;
        done.completeError(std::make_exception_ptr(
            TimeLimitExceeded(what + " took longer than " + std::to_string(limit.count()) + " ms")));
    });
    tk::Future<T> result = done.future();
    T value = co_await result;
    co_return value;
}

inline QCoro::Task<> timeLimited(QCoro::Task<> task, tk::Millis limit, std::string what) {
    QCoro::Task<bool> asBool = detail::asBoolTask(std::move(task));
    co_await timeLimited<bool>(std::move(asBool), limit, std::move(what));
}

}  // namespace tessaro
