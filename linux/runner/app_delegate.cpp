/*
 * Starts the program's services at launch and brings the run to an end. A quit enters at
 * requestTerminate, which may put a question to App or the user, and goes on to endRun, which
 * cancels renders and stops the event loop; finishRun then waits for leftover threads after the
 * loop. SIGTERM skips the question: its handler only writes a byte, and a socket notifier calls
 * endRun from the loop. DesktopBridge keeps the job count and the permission to quit that these
 * steps rely on.
 */
#include "runner/app_delegate.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>

#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QSocketNotifier>
#include <QTimer>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/app_log.h"
#include "export/exporter.h"
#include "plugin/kalvio_engine_plugin.h"
#include "core/prefs/key_value_store.h"
#include "runner/desktop_bridge.h"
#include "runner/main_window.h"
#include "runner/files_bridge.h"
#include "runner/system_bridge.h"
#include "runner/updater.h"

namespace runner {

namespace {

QuitQuestion& quitQuestionSlot() {
    static QuitQuestion question;
    return question;
}

void askQuitWithDialog(const QString& title, const QString& quitAnyway, const QString& cancel,
                       std::function<void(bool)> answer) {
    // Window-modal and opened, not exec()'d: a nested loop here would run the whole program
    // (and a second quit) inside this question.
    auto* box = new QMessageBox(DesktopBridge::shared().window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(title);
    QPushButton* quit = box->addButton(quitAnyway, QMessageBox::DestructiveRole);
    box->addButton(cancel, QMessageBox::RejectRole);
    // Only a click on the quit button answers true; Cancel, Escape or closing the box gives false,
    // and the run goes on.
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, quit, answer] { answer(box->clickedButton() == quit); });
    box->open();
}

bool& runEnding() {
    static bool ending = false;
    return ending;
}

// End 0 is written by the signal handler, end 1 read by the notifier; both are -1 until
// quitOnTerminateSignal has made the pair.
int& signalPipe(int end) {
    static int fds[2] = {-1, -1};
    return fds[end];
}

void onTerminateSignal(int) {
    // The byte's value is not looked at. A write that fails on a full socket loses nothing: the
    // bytes already waiting wake the loop.
    const char byte = 1;
    // Only what is safe in a signal handler: the event loop does the rest.
    [[maybe_unused]] ssize_t n = ::write(signalPipe(0), &byte, 1);
}

}  // namespace

void setQuitQuestion(QuitQuestion question) { quitQuestionSlot() = std::move(question); }

void requestTerminate() {
    DesktopBridge& bridge = DesktopBridge::shared();
    // With two jobs reported and no permission yet, App is asked; with no jobs, or after
    // setAllowQuit, the run ends at once.
    if (!bridge.allowQuit() && bridge.busy() > 0 && bridge.registered()) {
        bridge.showMainWindow();
        bridge.sendConfirmQuit([](tk::MethodResponse response) {
            // App answers whether it quits, and says "quitNow" itself when it does.
            if (response.isSuccess()) return;
            DesktopBridge& b = DesktopBridge::shared();
            // The reply comes later, and quitNow or SIGTERM may have given permission meanwhile;
            // that quit is already on its way and needs no second question.
            if (b.allowQuit()) return;
            QString title = QString::fromStdString(b.statusString("quitTitle", "Quit Tessaro?"));
            QString quit = QString::fromStdString(b.statusString("quitAnyway", "Quit Anyway"));
            QString cancel = QString::fromStdString(b.statusString("cancel", "Cancel"));
            QuitQuestion ask = quitQuestionSlot() ? quitQuestionSlot() : QuitQuestion(askQuitWithDialog);
            ask(title, quit, cancel, [](bool confirmed) {
                if (!confirmed) return;
                DesktopBridge::shared().setAllowQuit();
                endRun();
            });
        });
        return;
    }
    endRun();
}

void endRun() {
    if (runEnding()) return;
    if (kalvio::Exporter::running() == 0) {
        QCoreApplication::exit(0);
        return;
    }
    // Set before cancelling, so that further calls return at the top and start no second timer.
    runEnding() = true;
    tessaro::AppLog::write("quit: stopping the running render");
    kalvio::Exporter::cancelAll();
    // The loop keeps turning: the render may be waiting for an overlay frame from it.
    auto deadline = std::make_shared<QDeadlineTimer>(kRenderStopLimitMs);
    auto* poll = new QTimer(qApp);
    poll->setInterval(10);
    // Looks every 10 ms and leaves once no render runs or the time limit is over. After a timeout
    // a render can still be alive, which finishRun then deals with.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, deadline] {
        if (kalvio::Exporter::running() > 0 && !deadline->hasExpired()) return;
        poll->stop();
        poll->deleteLater();
        runEnding() = false;
        QCoreApplication::exit(0);
    });
    poll->start();
}

// Both waits run even when the first one fails: 2 seconds are allowed for renders, then 5 for
// engine work.
void finishRun(int code) {
    const bool rendersEnded = kalvio::Exporter::finishAll(std::chrono::milliseconds(2000));
    // Engine work still running (a thumbnail, a probe) would use image and codec libraries
    // while the exit handlers unload them.
    const bool workEnded = kalvio::KalvioEnginePlugin::finishAll(std::chrono::milliseconds(5000));
    if (rendersEnded && workEnded) return;
    tessaro::AppLog::write(rendersEnded ? "quit: engine work did not end in time"
                                        : "quit: a render did not stop in time; its partial file was removed");
    // _Exit runs no exit handlers and flushes no streams, so the log and stdio are finished by
    // hand first.
    tessaro::AppLog::shutdown();
    std::fflush(nullptr);
    std::_Exit(code);
}

void quitOnTerminateSignal() {
    int fds[2];
    // Non-blocking ends keep the handler from stalling on a full socket and let the read loop
    // below stop once it is empty. Without a pair no handler is installed, and SIGTERM acts as
    // before.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) return;
    signalPipe(0) = fds[0];
    signalPipe(1) = fds[1];
    auto* notifier = new QSocketNotifier(fds[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buffer[16];
        // Emptied completely, or the notifier would fire again at once; several signals in a row
        // become one quit.
        while (::read(signalPipe(1), buffer, sizeof buffer) > 0) {
        }
        tessaro::AppLog::write("quit: terminate signal");
        DesktopBridge::shared().setAllowQuit();
        endRun();
    });
    struct sigaction action {};
    action.sa_handler = onTerminateSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

QString checkTitle(const QStringList& uiLanguages) {
    // Only the first language counts, by its first two letters: "fr-CA" gives "fr", while "de-DE"
    // or an empty list gets the English title.
    QString prefix = (uiLanguages.isEmpty() ? QStringLiteral("en") : uiLanguages.first()).left(2);
    if (prefix == "fr") return QStringLiteral("Rechercher les mises à jour…");
    if (prefix == "nl") return QStringLiteral("Controleren op updates…");
    if (prefix == "es") return QStringLiteral("Buscar actualizaciones…");
    if (prefix == "it") return QStringLiteral("Controlla aggiornamenti…");
    return QStringLiteral("Check for Updates…");
}

void AppDelegate::applicationDidFinishLaunching() {
    FilesBridge::shared().registerIfNeeded(0);
    if (auto* main = dynamic_cast<MainWindow*>(DesktopBridge::shared().window())) main->launchFinished();
    if (!Updater::directDistribution(QCoreApplication::applicationDirPath())) return;
    // Not deleted, because the menu entry's handler keeps a reference to it.
    static Updater* updater = new Updater(tessaro::KeyValueStore::shared(), qEnvironmentVariable("TESSARO_UPDATE_URL"),
                                          QCoreApplication::applicationVersion());
    SystemBridge::setUpdater(updater);
    updater->start();
    addUpdateMenuEntry(DesktopBridge::shared().window(), *updater);
}

bool addUpdateMenuEntry(QMainWindow* window, UpdateControl& updater) {
    if (!window) return false;
    QList<QAction*> top = window->menuBar()->actions();
    QMenu* menu = top.isEmpty() ? nullptr : top.first()->menu();
    if (!menu) return false;
    const QString title = checkTitle(QLocale::system().uiLanguages());
    // Makes titles comparable without mnemonics and dots: "&Check for Updates..." and "Check for
    // Updates…" both become "Check for Updates". A second call thus finds the entry of the first
    // and adds none.
    auto plain = [](QString t) { return t.remove('&').remove(QChar(0x2026)).remove("...").trimmed(); };
    for (QAction* a : menu->actions()) {
        // App's own entry already offers the check.
        if (a->objectName() == QLatin1String("checkForUpdates") || plain(a->text()) == plain(title)) return false;
    }
    auto* action = new QAction(title, menu);
    action->setObjectName(QStringLiteral("hostCheckForUpdates"));
    QObject::connect(action, &QAction::triggered, action, [&updater] { updater.checkForUpdates(true); });
    // Taken before inserting: with Open and Quit in the menu the new entry goes before Quit, while
    // a null position appends it.
    QList<QAction*> existing = menu->actions();
    // Below the first entry (or alone in an empty menu).
    menu->insertAction(existing.size() > 1 ? existing[1] : nullptr, action);
    return true;
}

void AppDelegate::applicationShouldHandleReopen() { DesktopBridge::shared().showMainWindow(); }

}  // namespace runner
