#include "toolkit/async/qt_scheduler.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

namespace tk {

namespace {

// Work on the Qt loop has no caller to hand an exception to; it must not unwind through Qt.
void runGuarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        qWarning("tk::QtScheduler: scheduled work threw: %s", e.what());
    } catch (...) {
        qWarning("tk::QtScheduler: scheduled work threw");
    }
}

// Marks a one-shot task done and runs it; its captures are released before it returns.
void runOnce(const std::shared_ptr<detail::ScheduledTask>& task) {
    if (!task->active) return;
    task->active = false;
    auto fn = std::exchange(task->fn, {});
    if (auto release = std::exchange(task->release, {})) release();
    if (fn) runGuarded(fn);
}

}  // namespace

QtScheduler::QtScheduler() : context_(std::make_unique<QObject>()) { clock_.start(); }

QtScheduler::~QtScheduler() {
    for (auto& t : microtasks_) t->active = false;
    for (auto& t : frameCallbacks_) t->active = false;
}

TaskHandle QtScheduler::startTimer(Millis delay, bool repeat, std::function<void()> fn) {
    auto task = std::make_shared<detail::ScheduledTask>();
    task->fn = std::move(fn);
    auto* timer = new QTimer(context_.get());
    timer->setSingleShot(!repeat);
    timer->setTimerType(Qt::PreciseTimer);
    const auto ms = std::max<Millis::rep>(delay.count(), repeat ? 1 : 0);
    timer->setInterval(static_cast<int>(std::min<Millis::rep>(ms, std::numeric_limits<int>::max())));
    task->release = [timer] {
        timer->stop();
        timer->deleteLater();
    };
    // The connection keeps the task alive until the timer is deleted (fired or cancelled).
    QObject::connect(timer, &QTimer::timeout, timer, [t = task, repeat] {
        if (!t->active) return;
        if (!repeat) {
            runOnce(t);
            return;
        }
        auto fn = t->fn;  // a copy: the work may cancel itself, which clears t->fn
        if (fn) runGuarded(fn);
    });
    timer->start();
    return TaskHandle(task);
}

TaskHandle QtScheduler::timer(Millis delay, std::function<void()> fn) {
    return startTimer(delay, false, std::move(fn));
}

TaskHandle QtScheduler::periodic(Millis interval, std::function<void()> fn) {
    return startTimer(interval, true, std::move(fn));
}

TaskHandle QtScheduler::microtask(std::function<void()> fn) {
    auto task = std::make_shared<detail::ScheduledTask>();
    task->fn = std::move(fn);
    microtasks_.push_back(task);
    if (!microtasksPosted_) {
        microtasksPosted_ = true;
        QMetaObject::invokeMethod(context_.get(), [this] { drainMicrotasks(); }, Qt::QueuedConnection);
    }
    return TaskHandle(task);
}

void QtScheduler::drainMicrotasks() {
    microtasksPosted_ = false;
    while (!microtasks_.empty()) {
        auto task = std::move(microtasks_.front());
        microtasks_.pop_front();
        runOnce(task);
    }
}

TaskHandle QtScheduler::afterNextFrame(std::function<void()> fn) {
    auto task = std::make_shared<detail::ScheduledTask>();
    task->fn = std::move(fn);
    frameCallbacks_.push_back(task);
    if (!framePosted_) {
        framePosted_ = true;
        QTimer::singleShot(0, context_.get(), [this] { runFrame(); });
    }
    return TaskHandle(task);
}

void QtScheduler::runFrame() {
    framePosted_ = false;
    drainMicrotasks();
    // Paint what is waiting to be painted, so the callbacks really run after the frame.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    auto callbacks = std::exchange(frameCallbacks_, {});
    for (auto& task : callbacks) {
        runOnce(task);
        drainMicrotasks();
    }
}

Millis QtScheduler::now() const { return Millis{clock_.elapsed()}; }

}  // namespace tk
