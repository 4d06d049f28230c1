#include "runner/host.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

#include <malloc.h>

#include "core/app_dirs.h"
#include "runner/app_delegate.h"
#include "runner/main_window.h"
#include "runner/single_instance.h"
#include "runner/tessaro_mark.h"
#include "runner/window_rules.h"

namespace runner {

PlatformChoice choosePlatform(const std::function<QString(const char*)>& env, bool waylandPlugin,
                              bool portalTheme) {
    PlatformChoice choice;
    const QString platform = env("QT_QPA_PLATFORM");
    const bool waylandSession =
        !env("WAYLAND_DISPLAY").isEmpty() || env("XDG_SESSION_TYPE").compare("wayland", Qt::CaseInsensitive) == 0;
    if (platform.isEmpty() && waylandSession && waylandPlugin) choice.platform = QStringLiteral("wayland;xcb");
    // The theme belongs to a desktop session; offscreen and other headless platforms keep Qt's own.
    const QString used = choice.platform.value_or(platform);
    const bool desktop = used.isEmpty() || used.contains("xcb") || used.contains("wayland");
    if (env("QT_QPA_PLATFORMTHEME").isEmpty() && desktop && portalTheme)
        choice.theme = QStringLiteral("xdgdesktopportal");
    return choice;
}

void preparePlatform() {
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    const bool wayland = QFileInfo::exists(plugins + "/platforms/libqwayland-generic.so");
    const bool portal = QFileInfo::exists(plugins + "/platformthemes/libqxdgdesktopportal.so");
    const PlatformChoice choice =
        choosePlatform([](const char* name) { return qEnvironmentVariable(name); }, wayland, portal);
    if (choice.platform) qputenv("QT_QPA_PLATFORM", choice.platform->toUtf8());
    if (choice.theme) qputenv("QT_QPA_PLATFORMTHEME", choice.theme->toUtf8());
}

void setUpHost(QApplication& app) {
    // Picture-sized buffers (1 MB and up) are mapped on their own and go back to the system
    // when freed. Kept in glibc's arenas instead, the buffers an export's short-lived threads
    // free stay resident in arenas the next export's threads may never pick, and each export
    // in a session starts higher than the last. The engine pools the buffers it reuses from
    // frame to frame, so the mappings and their page faults stay rare.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);

    app.setApplicationName("Tessaro");
    app.setOrganizationName("Tessaro");
    app.setDesktopFileName("tessaro");
    app.setApplicationVersion(QStringLiteral(TESSARO_VERSION));
    // The window system shows this beside the title and in the switcher (X11 has no other source).
    app.setWindowIcon(TessaroMarkImage::appIcon());
    // Closing the window hides it while a tray icon can bring it back, else it asks to quit
    // (MainWindow::closeEvent); either way quitting goes through the quit rule.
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
