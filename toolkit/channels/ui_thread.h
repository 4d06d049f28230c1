// Handing work to the UI (Qt main) thread from anywhere.
#pragma once

#include <functional>

namespace tk {

// True on the thread that runs the QCoreApplication (or when there is none yet).
bool isUiThread();

// Queues `fn` to run on the UI thread in a later turn of its event loop.
// Without a QCoreApplication it runs at once.
void postToUiThread(std::function<void()> fn);

// Runs `fn` now when already on the UI thread, else queues it there.
void runOnUiThread(std::function<void()> fn);

}  // namespace tk
