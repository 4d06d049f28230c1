#include "runner/app_delegate.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>

#include <QLocale>
#include <QMenu>
#include <QMenuBar>

#include "features/settings/data/key_value_store.h"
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

bool askQuitWithDialog(const QString& title, const QString& quitAnyway, const QString& cancel) {
    QMessageBox box(DesktopBridge::shared().window());
    box.setIcon(QMessageBox::Warning);
    box.setText(title);
    QPushButton* quit = box.addButton(quitAnyway, QMessageBox::DestructiveRole);
    box.addButton(cancel, QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() == quit;
}

void terminateNow() { QCoreApplication::exit(0); }

}  // namespace

void setQuitQuestion(QuitQuestion question) { quitQuestionSlot() = std::move(question); }

void requestTerminate() {
    DesktopBridge& bridge = DesktopBridge::shared();
    if (!bridge.allowQuit() && bridge.busy() > 0 && bridge.registered()) {
        bridge.showMainWindow();
        bridge.sendConfirmQuit([](tk::MethodResponse response) {
            // App answers whether it quits, and says "quitNow" itself when it does.
            if (response.isSuccess()) return;
            DesktopBridge& b = DesktopBridge::shared();
            if (b.allowQuit()) return;
            QString title = QString::fromStdString(b.statusString("quitTitle", "Quit Tessaro?"));
            QString quit = QString::fromStdString(b.statusString("quitAnyway", "Quit Anyway"));
            QString cancel = QString::fromStdString(b.statusString("cancel", "Cancel"));
            QuitQuestion ask = quitQuestionSlot() ? quitQuestionSlot() : QuitQuestion(askQuitWithDialog);
            if (!ask(title, quit, cancel)) return;
            b.setAllowQuit();
            terminateNow();
        });
        return;
    }
    terminateNow();
}

QString checkTitle(const QStringList& uiLanguages) {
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
    auto plain = [](QString t) { return t.remove('&').remove(QChar(0x2026)).remove("...").trimmed(); };
    for (QAction* a : menu->actions()) {
        // App's own entry already offers the check.
        if (a->objectName() == QLatin1String("checkForUpdates") || plain(a->text()) == plain(title)) return false;
    }
    auto* action = new QAction(title, menu);
    action->setObjectName(QStringLiteral("hostCheckForUpdates"));
    QObject::connect(action, &QAction::triggered, action, [&updater] { updater.checkForUpdates(true); });
    QList<QAction*> existing = menu->actions();
    // Below the first entry (or alone in an empty menu).
    menu->insertAction(existing.size() > 1 ? existing[1] : nullptr, action);
    return true;
}

void AppDelegate::applicationShouldHandleReopen() { DesktopBridge::shared().showMainWindow(); }

}  // namespace runner
