#include "app_main.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMainWindow>
#include <QTimer>

#include <algorithm>

#include "core/app_log.h"
#include "core/file_open_bridge.h"
#include "core/media_paths.h"
#include "core/qa_hooks.h"
#include "core/qa_snap.h"
#include "app/tessaro_root.h"
#include "core/desktop/desktop_host.h"
#include "features/editor/application/editor_controller.h"
#include "toolkit/embedding/app_view.h"
#include "toolkit/state/provider.h"

namespace {

// How long the end of the run waits for the last edits to reach the disk.
constexpr int kQuitSaveLimitMs = 5000;

// The providers and the window are kept to the very end of the process, so no controller is
// ever disposed: its pending autosave is written here, while the loop still turns for it.
void writePendingSavesBeforeQuit() {
    std::vector<tk::Future<bool>> saves = tessaro::EditorController::flushAllPendingSaves();
    auto allDone = [&saves] {
        return std::all_of(saves.begin(), saves.end(), [](const tk::Future<bool>& f) { return f.isCompleted(); });
    };
    if (allDone()) return;
    QDeadlineTimer deadline(kQuitSaveLimitMs);
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (allDone() || deadline.hasExpired()) loop.quit();
    });
    poll.start();
    loop.exec();
    if (!allDone()) tessaro::AppLog::write("quit: a project save did not finish in time");
}

}  // namespace

extern "C" int tessaro_app_main(int argc, char** argv) {
    auto& launchArgs = tessaro::FileOpenBridge::launchArgs();
    for (int i = 1; i < argc; ++i) launchArgs.emplace_back(argv[i]);
    tessaro::AppLog::init();
    tessaro::MediaPaths::init();
    tessaro::QaHooks::load(tessaro::AppDirs::support(), tessaro::QaHooks::automationRequested(launchArgs));
    tessaro::QaSnap::schedule(tessaro::QaHooks::current().snaps);
    // The app-wide providers, for the whole run.
    static auto* providers = new tk::ProviderContainer();

    // The host made the main window and the toolkit's view; App's root is mounted into that
    // view and its menus fill the host window's menu bar. Run without a host, App makes a
    // plain window of its own.
    tk::AppView* view = tk::AppView::current();
    if (!view) {
        auto* window = new QMainWindow;
        window->setObjectName("TessaroMain");
        window->setWindowTitle("Tessaro");
        window->setMinimumSize(900, 620);
        window->resize(1360, 860);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setCentralWidget(view = new tk::AppView);
        window->show();
    }
    QMainWindow* window = view->hostWindow();
    auto* root = new tessaro::TessaroRoot(*providers, window ? window->menuBar() : nullptr,
                                          &tessaro::DesktopBridge::host());
    view->setRoot(root);
    tessaro::QaSnap::setRoot(root->snapRoot());
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { writePendingSavesBeforeQuit(); });
    return QApplication::exec();
}
