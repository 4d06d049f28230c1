// The main window on a desktop without a system tray (offscreen has none): the status item's
// fallback button can be seen on the menu bar, the window carries the program's icon, and
// closing the last window is a quit through the quit rule. A program of its own: the last
// test ends the event loop for good.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>

#include "runner/app_delegate.h"
#include "runner/desktop_bridge.h"
#include "runner/host.h"
#include "runner/main_window.h"
#include "runner/system_bridge.h"
#include "runner/tessaro_mark.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/embedding/app_view.h"

namespace {

using runner::DesktopBridge;

runner::MainWindow& hostWindow() {
    static runner::MainWindow* window = [] {
        QApplication::setWindowIcon(runner::TessaroMarkImage::appIcon());
        auto* w = new runner::MainWindow();
        w->awakeFromNib();
        // App fills the menu bar; one menu stands in for them.
        w->menuBar()->addMenu(QStringLiteral("File"));
        w->show();
        return w;
    }();
    return *window;
}

template <typename F>
bool pumpUntil(F done, int ms = 2000) {
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    tick.start(5);
    if (!done()) loop.exec();
    return done();
}

// Pixels of `image` far from `background` in lightness: what can be seen of a drawing.
int visiblePixels(const QImage& image, const QColor& background) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (std::abs(QColor(image.pixel(x, y)).lightness() - background.lightness()) > 100) ++n;
    return n;
}

void saveShot(const QImage& image, const QString& name) {
    const QString dir = QCoreApplication::applicationDirPath() + "/../gallery";
    QDir().mkpath(dir);
    image.save(dir + "/" + name);
}

TEST(NoTray, TheStatusButtonIsDrawnInTheBarsContrastingInk) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    runner::MainWindow& w = hostWindow();
    ASSERT_TRUE(pumpUntil([&] { return DesktopBridge::shared().panel() != nullptr; }));
    auto* button = qobject_cast<QToolButton*>(w.menuBar()->cornerWidget(Qt::TopRightCorner));
    ASSERT_NE(button, nullptr);
    ASSERT_FALSE(DesktopBridge::shared().trayIconVisible());
    EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(w.menuBar()->rect().contains(button->geometry())) << "the button lies outside the bar";

    // Dark bar (the program's default), then the light appearance: the mark shows on both.
    for (const char* look : {"dark", "light"}) {
        runner::SystemBridge::applyAppearance(w, look);
        QCoreApplication::processEvents();
        const QColor bar = w.menuBar()->palette().color(w.menuBar()->backgroundRole());
        const QImage shot = w.menuBar()->grab().toImage();
        saveShot(shot, QStringLiteral("menubar-status-button-%1.png").arg(look));
        const QImage mark = button->grab().toImage();
        // The ring and triangle: well over the orange dot's few pixels.
        EXPECT_GT(visiblePixels(mark, bar), 40) << look;
    }
    runner::SystemBridge::applyAppearance(w, "dark");
}

TEST(NoTray, TheWindowCarriesTheProgramsIcon) {
    runner::MainWindow& w = hostWindow();
    const QIcon icon = w.windowIcon();
    ASSERT_FALSE(icon.isNull());
    const QImage image = icon.pixmap(64, 64).toImage();
    saveShot(image, "window-icon-64.png");
    // The dark rounded square with the white mark on it.
    EXPECT_LT(QColor(image.pixel(32, 2)).lightness(), 40);
    EXPECT_GT(visiblePixels(image, Qt::black), 200);
}

// App's end of "tessaro/desktop": busy while `busy` jobs run, recording what it is asked.
struct AppStandIn {
    tk::MethodChannel channel{"tessaro/desktop", tk::appMessenger()};
    int confirmQuits = 0;
    AppStandIn() {
        channel.setMethodCallHandler([this](const tk::MethodCall& call, std::unique_ptr<tk::MethodResult> result) {
            if (call.method == "confirmQuit") ++confirmQuits;
            result->success();
        });
    }
    ~AppStandIn() { channel.setMethodCallHandler({}); }
    void status(int busy) {
        bool answered = false;
        channel.invokeMethod("status", tk::EncodableValue(tk::EncodableMap{{"busy", busy}}),
                             [&](tk::MethodResponse) { answered = true; });
        pumpUntil([&] { return answered; });
    }
};

TEST(NoTray, ClosingTheWindowWhileWorkRunsAsksFirstAndKeepsTheProgram) {
    runner::MainWindow& w = hostWindow();
    AppStandIn app;
    app.status(2);
    w.close();
    ASSERT_TRUE(pumpUntil([&] { return app.confirmQuits == 1; })) << "App was not asked";
    EXPECT_TRUE(w.isVisible());
    app.status(0);
}

TEST(NoTray, ClosingTheLastWindowQuits) {
    runner::MainWindow& w = hostWindow();
    ASSERT_TRUE(w.isVisible());
    // The fault: the window hid and the process went on with nothing on screen.
    QTimer::singleShot(0, &w, [&] { w.close(); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(10000);
    const int code = QCoreApplication::exec();
    EXPECT_EQ(code, 0) << "the loop did not end with a quit";
}

}  // namespace
