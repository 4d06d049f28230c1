// Drives coroutines under a fake clock: Qt events (network replies) and the fake
// scheduler's microtasks are pumped together until a condition holds.
#pragma once

#include "toolkit/async/fake_scheduler.h"
#include "toolkit/async/future.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QThread>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tessaro::test {

inline bool pumpUntil(tk::FakeScheduler& fake, const std::function<bool()>& done, int realMs = 10000) {
    QElapsedTimer t;
    t.start();
    while (true) {
        fake.flushMicrotasks();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        fake.flushMicrotasks();
        if (done()) return true;
        if (t.elapsed() > realMs) return false;
        QThread::usleep(200);
    }
}

template <typename T>
struct Started {
    std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();
    std::shared_ptr<std::exception_ptr> error = std::make_shared<std::exception_ptr>();
    std::shared_ptr<bool> done = std::make_shared<bool>(false);
};

template <typename T>
QCoro::Task<> startInto(QCoro::Task<T> task, Started<T> s) {
    try {
        if constexpr (std::is_same_v<T, bool>) {
            *s.value = co_await std::move(task);
        } else {
            *s.value = co_await std::move(task);
        }
    } catch (...) {
        *s.error = std::current_exception();
    }
    *s.done = true;
}

inline QCoro::Task<bool> voidAsBool(QCoro::Task<> task) {
    co_await std::move(task);
    co_return true;
}

// Starts the task now; the result holds its outcome once `done` is set.
template <typename T>
Started<T> start(QCoro::Task<T> task) {
    Started<T> s;
    auto runner = startInto<T>(std::move(task), s);
    (void)runner;
    return s;
}

inline Started<bool> start(QCoro::Task<> task) { return start<bool>(voidAsBool(std::move(task))); }

// Pumps until the task ends and gives its value (rethrowing its error).
template <typename T>
T finish(tk::FakeScheduler& fake, const Started<T>& s, int realMs = 10000) {
    if (!pumpUntil(fake, [&] { return *s.done; }, realMs)) throw std::runtime_error("task did not finish");
    if (*s.error) std::rethrow_exception(*s.error);
    return **s.value;
}

}  // namespace tessaro::test
