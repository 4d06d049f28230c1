// The whole program (TessaroRoot) as the central widget of a main window, the way the
// runner hosts it: what the program-level tests start from.
#pragma once

#include <QMainWindow>
#include <QTest>

#include "app/tessaro_root.h"

namespace tessaro_test {

// Sizes the window to 1360 × 860, mounts a root over `container` and shows the window;
// the root once the window is on screen, nullptr when it never comes up. The window owns
// the root.
inline tessaro::TessaroRoot* mountRoot(QMainWindow& window, tk::ProviderContainer& container,
                                       QMenuBar* menuBar = nullptr, tessaro::DesktopHost* host = nullptr) {
    window.resize(1360, 860);
    auto* root = new tessaro::TessaroRoot(container, menuBar, host);
    window.setCentralWidget(root);
    window.show();
    return QTest::qWaitForWindowExposed(&window) ? root : nullptr;
}

}  // namespace tessaro_test
