// The program's lifecycle: launch completion, reopen and the one quit rule that every quit
// path (menu, status panel, the "quit" window command, "quitNow") goes through.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QMainWindow;

namespace runner {

// The host's own quit question (title, confirm, cancel); it answers later through `answer`
// (true to quit) and never blocks in a loop of its own. Replaceable for tests.
using QuitQuestion = std::function<void(const QString& title, const QString& quitAnyway, const QString& cancel,
                                        std::function<void(bool)> answer)>;
void setQuitQuestion(QuitQuestion question);

// The quit rule: while App reports running jobs (and has not said "quitNow") the window comes
// forward and App is asked with "confirmQuit"; App answers whether it quits. When App cannot
// answer (no handler, not implemented, an error) the host asks the user itself. Otherwise the
// run ends (see endRun).
void requestTerminate();

// How long a quit waits for a cancelled render's thread to end.
inline constexpr int kRenderStopLimitMs = 10000;

// Ends the run: a render still running is cancelled and its thread awaited (at most
// kRenderStopLimitMs, the event loop turning meanwhile so the render can finish its frame),
// then the event loop ends. Later calls while it waits do nothing.
void endRun();

// After the event loop: any render thread that is somehow still running is cancelled and
// awaited briefly, the engine's preview stopped and its background work awaited; when
// something still runs (a render's partial file is then removed) the process ends here with
// `code`, without exit handlers that would tear down what that thread uses.
void finishRun(int code);

// SIGTERM (a session logout, a service stop) quits like "Quit Anyway": no question, running
// renders stopped, pending saves written.
void quitOnTerminateSignal();

// The title of the check-for-updates menu entry for the user's preferred languages.
QString checkTitle(const QStringList& uiLanguages);

class UpdateControl;

// Puts the check-for-updates entry right below the first entry of the menu bar's first menu,
// unless that menu has App's own; false when nothing was added.
bool addUpdateMenuEntry(QMainWindow* window, UpdateControl& updater);

class AppDelegate {
public:
    // Runs once the event loop turns: "tessaro/files", then the update layer.
    static void applicationDidFinishLaunching();
    // A second start without files, the status item or its fallback: bring the window back.
    static void applicationShouldHandleReopen();
};

}  // namespace runner
