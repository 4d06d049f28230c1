#pragma once

#include <QString>
#include <functional>
#include <optional>

class QApplication;

namespace runner {

class MainWindow;

// What the start picks for Qt when the user has not: the Wayland platform plug-in (falling back
// to X11) in a Wayland session, and the desktop portal's platform theme, so file dialogs and
// colours are the desktop's own. Values already set in the environment are kept.
struct PlatformChoice {
    std::optional<QString> platform;  // for QT_QPA_PLATFORM
    std::optional<QString> theme;     // for QT_QPA_PLATFORMTHEME
};
PlatformChoice choosePlatform(const std::function<QString(const char*)>& env, bool waylandPlugin,
                              bool portalTheme);

// Applies choosePlatform to this process's environment; runs before the QApplication exists.
void preparePlatform();

// Names the application and tunes the allocator, before anything else.
void setUpHost(QApplication& app);

// Hands this start's files and links to a program already running on the same
// application-support folder and answers the exit code this process ends with (0 when
// handed over, 1 when the running program never answered); otherwise (nothing) this is the
// running program and it answers later starts.
std::optional<int> handOverToRunningInstance();

// Creates and sets up the main window (view, plug-ins, channels), shows it, and queues the
// launch-completion steps for the first turn of the event loop.
MainWindow& startMainWindow();

}  // namespace runner
