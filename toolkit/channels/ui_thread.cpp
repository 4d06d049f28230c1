#include "toolkit/channels/ui_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace tk {

bool isUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

void postToUiThread(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void runOnUiThread(std::function<void()> fn) {
    if (isUiThread()) {
        fn();
    } else {
        postToUiThread(std::move(fn));
    }
}

}  // namespace tk
