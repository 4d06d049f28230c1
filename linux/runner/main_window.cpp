/*
 * Builds the main window and passes its visibility changes on to DesktopBridge. The size is set in
 * stages: default, kept frame, optional test size, and once more when App's menus are in place.
 * awakeFromNib() must run before the other steps that need the view or the restored-frame flag.
 */
#include "runner/main_window.h"

#include <QCloseEvent>
#include <QPalette>
#include <QWindow>

#include "core/prefs/key_value_store.h"
#include "runner/desktop_bridge.h"
#include "runner/generated_plugins.h"
#include "runner/keychain_bridge.h"
#include "runner/system_bridge.h"
#include "runner/window_rules.h"
#include "toolkit/embedding/app_view.h"

namespace runner {

MainWindow::MainWindow() { setObjectName(QString::fromLatin1(kFrameKey)); }

void MainWindow::awakeFromNib() {
    view_ = new tk::AppView;
    setCentralWidget(view_);

    setWindowTitle(QStringLiteral("Tessaro"));
    QPalette dark = palette();
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x1c, 0x1c, 0x1e));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(0x2c, 0x2c, 0x2e));
    dark.setColor(QPalette::ButtonText, Qt::white);
    setPalette(dark);
    setAutoFillBackground(true);

    setMinimumSize(kMinWidth, kMinHeight);
    resizeContent(QSize(kContentWidth, kContentHeight));
    centreWindow(*this);
    // Comes after the default size and centring so that a kept frame overrides them;
    // launchFinished() reads the flag later.
    frameRestored_ = restoreWindowFrame(*this);

    if (auto text = tessaro::KeyValueStore::shared()->getString(kQaWindowSizeKey)) {
        if (auto size = parseQaWindowSize(*text)) {
            QSize wanted = *size;
            qaResize_ = tk::Scheduler::current().timer(tk::Millis(400), [this, wanted] {
                resizeContent(wanted);
                centreWindow(*this);
            });
        }
    }

    // The messenger belongs to the view, so the view has to exist before any channel is
    // registered.
    tk::BinaryMessenger& messenger = view_->messenger();
    registerGeneratedPlugins(messenger);
    SystemBridge::registerWith(messenger, this);
    KeychainBridge::registerWith(messenger);
    DesktopBridge::shared().registerWith(messenger, this);
}

// With a menu bar 24 high, content of 1000 by 700 makes the window 1000 by 724; without a menu bar
// nothing is added.
void MainWindow::resizeContent(QSize content) {
    int bar = 0;
    if (QWidget* menus = menuWidget()) bar = menus->sizeHint().height();
    resize(content.width(), content.height() + bar);
}

// The first sizing ran before App filled the menu bar, so its height may have been missing then.
void MainWindow::launchFinished() {
    if (frameRestored_) return;
    resizeContent(QSize(kContentWidth, kContentHeight));
    centreWindow(*this);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The window itself is never closed: it hides while the tray can bring it back, else the
    // quit rule decides (and App keeps running while it asks).
    event->ignore();
    DesktopBridge::shared().closeMainWindow();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) DesktopBridge::shared().windowStateChanged();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The native window handle may not exist before the window is shown. The flag keeps the filter
    // from being installed again on each later show.
    if (!watchingExposure_ && windowHandle()) {
        windowHandle()->installEventFilter(this);
        watchingExposure_ = true;
    }
    DesktopBridge::shared().windowStateChanged();
}

void MainWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    // Hiding can be followed by a long run in the tray, so the frame is saved here as well as at
    // quit.
    saveWindowFrame(*this);
}

// Expose events go to the native QWindow, not to this widget, hence the filter. The event is only
// observed: the base class's answer lets it travel on.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && watched == windowHandle()) {
        DesktopBridge::shared().setExposed(windowHandle()->isExposed());
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace runner
