#include "toolkit/channels/ui_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QtGlobal>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace tk {

namespace {

// One queue of UI-thread work, drained in batches: order is kept across every
// sender, and the hand-over goes through a lock of our own.
struct UiQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool wakePending = false;

    void post(std::function<void()> fn, QCoreApplication* app) {
        {
            std::lock_guard lock(mutex);
            tasks.push_back(std::move(fn));
            if (wakePending) return;
            wakePending = true;
        }
        QMetaObject::invokeMethod(app, [this] { drain(); }, Qt::QueuedConnection);
    }

    void drain() {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex);
            batch.swap(tasks);
            wakePending = false;
        }
        // Work queued while this batch runs waits for the next wake, so other
        // events (paints, timers) get their turn in between.
        for (auto& task : batch) {
            try {
                task();
            } catch (const std::exception& e) {
                qWarning("UI task failed: %s", e.what());
            } catch (...) {
                qWarning("UI task failed");
            }
        }
    }
};

UiQueue& uiQueue() {
    static auto* queue = new UiQueue();
    return *queue;
}

// The library is loaded as the process starts, on its main thread: the UI thread whenever no
// application says otherwise.
const std::thread::id kMainThread = std::this_thread::get_id();

}  // namespace

bool isUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return std::this_thread::get_id() == kMainThread;
    return QThread::currentThread() == app->thread();
}

void postToUiThread(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        // A worker finishing after the application has gone must not run UI work itself.
        if (std::this_thread::get_id() == kMainThread) fn();
        return;
    }
    uiQueue().post(std::move(fn), app);
}

void runOnUiThread(std::function<void()> fn) {
    if (isUiThread()) {
        fn();
    } else {
        postToUiThread(std::move(fn));
    }
}

}  // namespace tk
