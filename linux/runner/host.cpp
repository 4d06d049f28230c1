#include "runner/host.h"

#include <QApplication>
#include <QDir>

#include <malloc.h>

#include "core/app_dirs.h"
#include "runner/app_delegate.h"
#include "runner/main_window.h"
#include "runner/single_instance.h"
#include "runner/window_rules.h"

namespace runner {

void setUpHost(QApplication& app) {
    // Frame buffers of 10-30 MB come and go every frame. Left to glibc's defaults
    // each one is a fresh mmap whose pages fault in again; keep them in the heap.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);

    app.setApplicationName("Tessaro");
    app.setOrganizationName("Tessaro");
    app.setDesktopFileName("tessaro");
    app.setApplicationVersion(QStringLiteral(TESSARO_VERSION));
    // Closing the window only hides it; quitting goes through the quit rule.
    app.setQuitOnLastWindowClosed(false);
}

std::optional<int> handOverToRunningInstance() {
    static SingleInstance instance(SingleInstance::socketName(tessaro::AppDirs::support()),
                                   SingleInstance::lockPath(tessaro::AppDirs::support()));
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    const SingleInstance::Start start =
        instance.start(SingleInstance::handOverArguments(args, QDir::currentPath()), handleSecondStart);
    // A running program that never answered still owns the folder: this start ends rather
    // than run a second program on the same data.
    if (start == SingleInstance::Start::running) return std::nullopt;
    return start == SingleInstance::Start::handedOver ? 0 : 1;
}

MainWindow& startMainWindow() {
    static MainWindow* window = new MainWindow();
    window->awakeFromNib();
    window->show();
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, [] { saveWindowFrame(*window); });
    QMetaObject::invokeMethod(qApp, [] { AppDelegate::applicationDidFinishLaunching(); }, Qt::QueuedConnection);
    return *window;
}

}  // namespace runner
