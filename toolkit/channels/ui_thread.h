// Handing work to the UI (Qt main) thread from anywhere.
#pragma once

#include <functional>

namespace tk {

// True on the thread that runs the QCoreApplication; without one (none yet, or none any
// more), on the process's main thread.
bool isUiThread();

// Queues `fn` to run on the UI thread in a later turn of its event loop.
// Without a QCoreApplication it runs at once on the main thread; from any other thread it
// is dropped, since no loop is left to run it where UI work belongs (work that finishes
// after the application has ended).
void postToUiThread(std::function<void()> fn);

// Runs `fn` now when already on the UI thread, else queues it there.
void runOnUiThread(std::function<void()> fn);

}  // namespace tk
