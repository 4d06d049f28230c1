#pragma once

#include <optional>

class QApplication;

namespace runner {

class MainWindow;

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
