// Running channel coroutines and event-loop work to completion inside tests.
#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

namespace tk::testing {

inline bool onUiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Runs the event loop until `task` is done; rethrows what it threw.
template <typename T>
T awaitTask(QCoro::Task<T> task, int timeoutMs = 10000) {
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto body = [](QCoro::Task<T> t, std::optional<T>& out, std::exception_ptr& err, bool& finished,
                   QEventLoop& l) -> QCoro::Task<> {
        try {
            out = co_await std::move(t);
        } catch (...) {
            err = std::current_exception();
        }
        finished = true;
        l.quit();
    };
    auto runner = body(std::move(task), result, error, done, loop);
    if (!done) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!done) std::terminate();  // a hung call would leave a coroutine pointing into this frame
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

// Processes events until `condition` holds or the time is up.
inline bool spinUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Lets every event already queued (and those they queue) run.
inline void drainEvents() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace tk::testing
