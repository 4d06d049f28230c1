#include "runner/desktop_bridge.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QWindow>
#include <limits>

#include "runner/app_delegate.h"

namespace runner {

DesktopBridge& DesktopBridge::shared() {
    static DesktopBridge* bridge = new DesktopBridge();
    return *bridge;
}

QMainWindow* DesktopBridge::window() const { return window_.data(); }

void DesktopBridge::registerWith(tk::BinaryMessenger& messenger, QMainWindow* window) {
    if (channel_) return;
    window_ = window;
    channel_ = std::make_unique<tk::MethodChannel>("tessaro/desktop", messenger);
    channel_->setMethodCallHandler([this](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
        handle(call, std::move(result));
    });
}

void DesktopBridge::handle(const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
    if (call.method == "metrics") {
        result->success(tk::EncodableValue(sampler_.sample()));
    } else if (call.method == "status") {
        if (call.arguments.isMap()) {
            const tk::EncodableValue& busy = call.arguments["busy"];
            int64_t jobs = busy.isNumber() ? busy.asInt(0) : 0;
            jobs = std::clamp<int64_t>(jobs, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
            busy_ = static_cast<int>(jobs);
            lastStatus_ = call.arguments.asMap();
        }
        result->success();
    } else if (call.method == "window") {
        command(call.arguments.isString() ? call.arguments.asString() : std::string());
        result->success();
    } else if (call.method == "quitNow") {
        result->success();
        // The reply goes first; the quit follows in a later turn of the loop.
        QMetaObject::invokeMethod(
            qApp,
            [this] {
                allowQuit_ = true;
                requestTerminate();
            },
            Qt::QueuedConnection);
    } else {
        result->notImplemented();
    }
}

void DesktopBridge::command(const std::string& name) {
    QMainWindow* w = window_.data();
    if (!w) return;
    if (name == "show") {
        showMainWindow();
    } else if (name == "close") {
        QWidget* active = QApplication::activeWindow();
        if (active && active != w && active->isWindow()) {
            active->close();
        } else {
            hideMainWindow();
        }
    } else if (name == "minimize") {
        w->showMinimized();
    } else if (name == "zoom") {
        if (w->isMaximized()) w->showNormal(); else w->showMaximized();
    } else if (name == "fullscreen") {
        if (w->isFullScreen()) w->showNormal(); else w->showFullScreen();
    } else if (name == "hide") {
        hideMainWindow();
    } else if (name == "about") {
        showMainWindow();
        QMessageBox::about(w, QStringLiteral("Tessaro"),
                           QStringLiteral("Tessaro %1").arg(QCoreApplication::applicationVersion()));
    } else if (name == "quit") {
        requestTerminate();
    }
    // "hideOthers" and "unhideAll" have no meaning on Linux desktops.
}

void DesktopBridge::showMainWindow() {
    QMainWindow* w = window_.data();
    if (!w) return;
    if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
    w->raise();
    w->activateWindow();
    notifyVisibility();
}

void DesktopBridge::hideMainWindow() {
    QMainWindow* w = window_.data();
    if (!w) return;
    if (w->isFullScreen()) {
        hideAfterFullScreen_ = true;
        w->showNormal();
        return;
    }
    w->hide();
    notifyVisibility();
}

void DesktopBridge::windowStateChanged() {
    QMainWindow* w = window_.data();
    if (!w) return;
    if (hideAfterFullScreen_ && !w->isFullScreen()) {
        hideAfterFullScreen_ = false;
        // Leaving full screen shows the window again right after this state change; the
        // hide has to come after that.
        QMetaObject::invokeMethod(
            w,
            [this, w] {
                w->hide();
                notifyVisibility();
            },
            Qt::QueuedConnection);
        return;
    }
    notifyVisibility();
}

void DesktopBridge::notifyVisibility() {
    QMainWindow* w = window_.data();
    if (!w) return;
    // Full cover by other windows is not reported by every window system; what is known is
    // shown, not minimized and (as the window system last said) exposed.
    bool visible = w->isVisible() && !w->isMinimized() && exposed_;
    if (lastVisible_ == visible) return;
    lastVisible_ = visible;
    if (channel_) channel_->invokeMethod("visible", tk::EncodableValue(visible), {});
}

void DesktopBridge::setExposed(bool exposed) {
    if (exposed_ == exposed) return;
    exposed_ = exposed;
    notifyVisibility();
}

void DesktopBridge::perform(const std::string& action, tk::EncodableMap args) {
    if (action == "open") {
        showMainWindow();
        return;
    }
    if (action == "quit") {
        requestTerminate();
        return;
    }
    showMainWindow();
    args[tk::EncodableValue("action")] = tk::EncodableValue(action);
    if (channel_) channel_->invokeMethod("action", tk::EncodableValue(std::move(args)), {});
}

void DesktopBridge::sendConfirmQuit(std::function<void(tk::MethodResponse)> onResponse) {
    if (channel_) channel_->invokeMethod("confirmQuit", {}, std::move(onResponse));
}

std::string DesktopBridge::statusString(const std::string& key, const std::string& fallback) const {
    tk::EncodableValue status(lastStatus_);
    const tk::EncodableValue& text = status["strings"][key];
    return text.isString() && !text.asString().empty() ? text.asString() : fallback;
}

}  // namespace runner
