#pragma once

class QApplication;

namespace runner {

class MainWindow;

// Names the application and tunes the allocator, before anything else.
void setUpHost(QApplication& app);

// Hands this start's files and links to a program already running on the same
// application-support folder (true: this process should exit 0); otherwise starts
// answering later starts.
bool handOverToRunningInstance();

// Creates and sets up the main window (view, plug-ins, channels), shows it, and queues the
// launch-completion steps for the first turn of the event loop.
MainWindow& startMainWindow();

}  // namespace runner
