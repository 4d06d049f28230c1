/*
 * Connects the main window, the status item and its panel to App over one method channel. Incoming
 * calls pass through handle(), which stores the job status for the quit rule and the panel, and
 * hands window commands to command(). Outgoing are visibility changes, panel actions and the quit
 * question. registerWith has to come first, since the window commands do nothing without a window
 * and nothing is sent without a channel. The panel samples the metrics only while it is open.
 */
#include "runner/desktop_bridge.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QWindow>
#include <limits>

#include <QCursor>
#include <QMenuBar>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QVBoxLayout>

#include "runner/app_delegate.h"
#include "runner/color_scheme_watch.h"
#include "runner/desktop_panel_view.h"
#include "runner/system_bridge.h"
#include "runner/tessaro_mark.h"

namespace runner {

// Allocated once and not deleted, so callbacks that hold `this` stay valid up to the end of the
// process.
DesktopBridge& DesktopBridge::shared() {
    static DesktopBridge* bridge = new DesktopBridge();
    return *bridge;
}

// Null before registerWith and again once the window has been destroyed, so callers check it.
QMainWindow* DesktopBridge::window() const { return window_.data(); }

void DesktopBridge::registerWith(tk::BinaryMessenger& messenger, QMainWindow* window) {
    if (channel_) return;
    window_ = window;
    channel_ = std::make_unique<tk::MethodChannel>("tessaro/desktop", messenger);
    channel_->setMethodCallHandler([this](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
        handle(call, std::move(result));
    });
    // Queued, so the status item is made in a later turn of the event loop and not inside the
    // caller's setup.
    QMetaObject::invokeMethod(qApp, [this] { installStatusItem(); }, Qt::QueuedConnection);
}

void DesktopBridge::handle(const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
    if (call.method == "metrics") {
        result->success(tk::EncodableValue(sampler_.sample()));
    } else if (call.method == "status") {
        if (call.arguments.isMap()) {
            const tk::EncodableValue& busy = call.arguments["busy"];
            // A busy value that is not a number counts as 0 jobs. The clamp keeps the cast in
            // range: 5000000000 becomes 2147483647 instead of wrapping. A status that is not a map
            // leaves the stored one as it was.
            int64_t jobs = busy.isNumber() ? busy.asInt(0) : 0;
            jobs = std::clamp<int64_t>(jobs, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
            busy_ = static_cast<int>(jobs);
            lastStatus_ = call.arguments.asMap();
            model_.update(call.arguments);
        }
        result->success();
    } else if (call.method == "window") {
        // Answered first: "about" waits for its box, "quit" may end the loop.
        result->success();
        command(call.arguments.isString() ? call.arguments.asString() : std::string());
    } else if (call.method == "quitNow") {
        result->success();
        // The reply goes first; the quit follows in a later turn of the loop.
        QMetaObject::invokeMethod(
            qApp,
            [this] {
                // With the permission set first, requestTerminate goes straight to endRun even
                // while jobs are reported. Nothing in the class clears the flag again.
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
        // Close means the window in front: while another window of the program is active, that one
        // closes and the main window stays.
        QWidget* active = QApplication::activeWindow();
        if (active && active != w && active->isWindow()) {
            active->close();
        } else {
            closeMainWindow();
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
    // Clears only the minimized bit, so a maximized window comes back maximized.
    if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
    w->raise();
    w->activateWindow();
    notifyVisibility();
}

void DesktopBridge::hideMainWindow() {
    QMainWindow* w = window_.data();
    if (!w) return;
    // Only leaves full screen and records the wish; windowStateChanged does the hiding once the
    // state has changed.
    if (w->isFullScreen()) {
        hideAfterFullScreen_ = true;
        w->showNormal();
        return;
    }
    w->hide();
    notifyVisibility();
}

bool DesktopBridge::trayIconVisible() const {
    // Asked afresh on each call, since the desktop's tray can go away while the program runs, and
    // a window hidden then would have no icon to bring it back.
    return tray_ && tray_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void DesktopBridge::closeMainWindow() {
    if (trayIconVisible()) {
        hideMainWindow();
        return;
    }
    requestTerminate();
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
        // No report at this point: the queued step sends it after the hide, so App is not told of
        // the short moment in between.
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
    // lastVisible_ starts empty, which equals neither true nor false, so the first call gets past
    // this check; after that only changes do.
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
    closePanel();
    if (action == "open") {
        showMainWindow();
        return;
    }
    if (action == "quit") {
        requestTerminate();
        return;
    }
    // The window comes up before App hears of the action. App gets the panel's own arguments plus
    // the action's name under "action".
    showMainWindow();
    args[tk::EncodableValue("action")] = tk::EncodableValue(action);
    if (channel_) channel_->invokeMethod("action", tk::EncodableValue(std::move(args)), {});
}

void DesktopBridge::sendConfirmQuit(std::function<void(tk::MethodResponse)> onResponse) {
    if (channel_) channel_->invokeMethod("confirmQuit", {}, std::move(onResponse));
}

std::string DesktopBridge::statusString(const std::string& key, const std::string& fallback) const {
    // The lookup works on a local copy, which is why the text is returned by value and not as a
    // reference. A text that is empty or not a string gives the fallback.
    tk::EncodableValue status(lastStatus_);
    const tk::EncodableValue& text = status["strings"][key];
    return text.isString() && !text.asString().empty() ? text.asString() : fallback;
}

namespace {

// The popup that holds the panel; it tells the bridge when it closes (a click elsewhere).
class PanelPopup final : public QWidget {
public:
    explicit PanelPopup(std::function<void()> onHidden)
        : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint), onHidden_(std::move(onHidden)) {}

protected:
    // Runs for closePanel's hide as well as for a click elsewhere, so sampling stops whichever way
    // the panel goes away.
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        if (onHidden_) onHidden_();
    }

private:
    std::function<void()> onHidden_;
};

// The menu bar's fallback for the status item; redraws its mark when the bar's colours change
// (the appearance setting repaints the window in light or dark).
class StatusCornerButton final : public QToolButton {
public:
    StatusCornerButton(std::function<void()> onPalette, QWidget* parent)
        : QToolButton(parent), onPalette_(std::move(onPalette)) {}

protected:
    void changeEvent(QEvent* event) override {
        QToolButton::changeEvent(event);
        // Redrawing the mark sets an icon, not a palette, so it does not lead back here.
        if (event->type() == QEvent::PaletteChange && onPalette_) onPalette_();
    }

private:
    std::function<void()> onPalette_;
};

QColor statusInkColour() {
    // 1 gives white ink and 2 black; any other value falls back to the application palette's text
    // colour.
    int scheme = SystemBridge::desktopColorScheme();
    if (scheme == 1) return Qt::white;
    if (scheme == 2) return Qt::black;
    return QGuiApplication::palette().color(QPalette::WindowText);
}

}  // namespace

// Builds the panel first, since both kinds of status item open it through togglePanel. The choice
// between tray and button is made once: a tray that appears later is not taken up.
void DesktopBridge::installStatusItem() {
    if (statusItemInstalled_) return;
    statusItemInstalled_ = true;
    auto* popup = new PanelPopup([this] { panelTimer_.cancel(); });
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new DesktopPanelView(model_, [this](const std::string& action, tk::EncodableMap args) {
        perform(action, std::move(args));
    });
    layout->addWidget(view);
    model_.setOnChanged([view] { view->refresh(); });
    panel_ = popup;

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        auto* tray = new QSystemTrayIcon(qApp);
        tray->setToolTip(QStringLiteral("Tessaro"));
        QObject::connect(tray, &QSystemTrayIcon::activated, tray, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) togglePanel();
        });
        tray_ = tray;
        tray->show();
    } else if (QMainWindow* w = window_.data()) {
        auto* button = new StatusCornerButton([this] { refreshStatusIcon(); }, w);
        button->setAutoRaise(true);
        button->setToolTip(QStringLiteral("Tessaro"));
        button->setAccessibleName(QStringLiteral("Tessaro"));
        QObject::connect(button, &QToolButton::clicked, button, [this] { togglePanel(); });
        w->menuBar()->setCornerWidget(button, Qt::TopRightCorner);
        // Made after the window was shown, and re-parented by the bar: hidden until shown.
        button->show();
        cornerButton_ = button;
    }
    // The button's palette changes before this point drew nothing, because cornerButton_ was not
    // set yet.
    refreshStatusIcon();
    // The ring follows the desktop's light or dark scheme.
    struct SchemeWatch final : QObject {
        std::function<void()> onChange;
        bool eventFilter(QObject* o, QEvent* e) override {
            // A filter on the application sees the events of other objects too, so only those sent
            // to qApp itself count. Returning false lets every event go on to its receiver.
            if (o == qApp && (e->type() == QEvent::ApplicationPaletteChange || e->type() == QEvent::ThemeChange)) onChange();
            return false;
        }
    };
    auto* watch = new SchemeWatch();
    watch->setParent(qApp);
    watch->onChange = [this] { refreshStatusIcon(); };
    qApp->installEventFilter(watch);
    // The desktop can announce a switch that leaves Qt's palette unchanged, so the portal is heard
    // as well.
    new ColorSchemeWatch([this] { refreshStatusIcon(); }, qApp);
}

void DesktopBridge::refreshStatusIcon() {
    if (tray_) tray_->setIcon(TessaroMarkImage::statusIcon(statusInkColour()));
    // The fallback button sits on the window's own menu bar, not on the desktop's panel: its
    // ink follows the bar's colour whatever the desktop's scheme.
    if (cornerButton_) {
        QWidget* bar = cornerButton_->parentWidget() ? cornerButton_->parentWidget() : cornerButton_.data();
        cornerButton_->setIcon(TessaroMarkImage::statusIcon(TessaroMarkImage::inkOn(bar->palette().color(bar->backgroundRole()))));
    }
}

QWidget* DesktopBridge::panel() const { return panel_.data(); }

void DesktopBridge::togglePanel() {
    if (!panel_) return;
    if (panel_->isVisible()) {
        closePanel();
        return;
    }
    // Sampled and resized before measuring, so the panel opens with current figures and is placed
    // by its real size.
    model_.setMetrics(tk::EncodableValue(sampler_.sample()));
    panel_->adjustSize();
    QSize size = panel_->sizeHint();
    QRect anchor;
    // A tray icon without a valid geometry falls through to the button, and without a visible
    // button the mouse pointer is the anchor.
    if (tray_ && tray_->geometry().isValid()) anchor = tray_->geometry();
    else if (cornerButton_ && cornerButton_->isVisible())
        anchor = QRect(cornerButton_->mapToGlobal(QPoint(0, 0)), cornerButton_->size());
    else anchor = QRect(QCursor::pos(), QSize(1, 1));
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 10000, 10000);
    // Centred 4 pixels below the anchor, or above it when there is no room. For a 300 by 400 panel
    // and a 24 pixel icon at (1880, 1056) on a 1920 by 1080 screen with a 24 pixel bottom bar,
    // this gives (1741, 1083); 1483 is past the area's bottom of 1055, so y becomes 652, and the
    // clamp moves x to 1619.
    QPoint at(anchor.center().x() - size.width() / 2, anchor.bottom() + 4);
    if (at.y() + size.height() > area.bottom()) at.setY(anchor.top() - size.height() - 4);
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow; a panel wider than the screen starts at the left edge.
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width())));
    at.setY(std::max(at.y(), area.top()));
    panel_->move(at);
    panel_->show();
    panelTimer_ = tk::Scheduler::current().periodic(tk::Millis(2000), [this] {
        model_.setMetrics(tk::EncodableValue(sampler_.sample()));
    });
}

void DesktopBridge::closePanel() {
    // Cancelled even when the panel is already hidden: perform calls this for each action, whether
    // or not the panel is open.
    panelTimer_.cancel();
    if (panel_ && panel_->isVisible()) panel_->hide();
}

}  // namespace runner
