// The program's lifecycle: launch completion, reopen and the one quit rule that every quit
// path (menu, status panel, the "quit" window command, "quitNow") goes through.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QMainWindow;

namespace runner {

// The host's own quit question (title, confirm, cancel) → true to quit. Replaceable for tests.
using QuitQuestion = std::function<bool(const QString& title, const QString& quitAnyway, const QString& cancel)>;
void setQuitQuestion(QuitQuestion question);

// The quit rule: while App reports running jobs (and has not said "quitNow") the window comes
// forward and App is asked with "confirmQuit"; App answers whether it quits. When App cannot
// answer (no handler, not implemented, an error) the host asks the user itself. Otherwise the
// event loop ends.
void requestTerminate();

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
