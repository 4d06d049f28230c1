// The real editor page of a project already written under TESSARO_HOME, offscreen in a
// 1360 × 860 main window, its player a LocalPlayer: what the page-level tests open and close.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMainWindow>
#include <QTest>
#include <QThreadPool>

#include <cstdint>
#include <string>

#include "app/app_panels.h"
#include "features/editor/presentation/editor_screen.h"
#include "support/page_player.h"

namespace tessaro_test {

// Opens the page over `panels` (the program's own unless a test replaces some) into `page` (set
// even when it does not come up, so closeEditorPage can run); `local` follows the player the page
// makes. True once the window is shown and the page holds
// the project and its preview. The caller builds the page (buildNow) when it is ready.
inline bool openEditorPage(QMainWindow& window, tessaro::EditorScreen*& page, tk::ProviderContainer& container,
                           tessaro::EditorPanels& panels, const std::string& projectId, LocalPlayer*& local, std::int64_t durationMs = 5000,
                           tk::Router* router = nullptr) {
    tessaro::EditorScreen::playerHandleFactory() = [&local, durationMs](tessaro::NativePreviewPlayer&) {
        auto p = std::make_unique<LocalPlayer>(durationMs);
        local = p.get();
        return p;
    };
    window.resize(1360, 860);
    page = new tessaro::EditorScreen(container, panels, projectId, router);
    window.setCentralWidget(page);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return false;
    tessaro::EditorScreen* shown = page;
    return waitFor([shown] { return shown->controller().state() && shown->region("preview"); });
}

// The last save lands while the container lives; then the page goes and the player factory
// is reset for the next test.
inline void closeEditorPage(tessaro::EditorScreen*& page) {
    if (page) {
        const auto saved = page->controller().saveNow();
        waitFor([&] { return !saved.isValid() || saved.isCompleted(); });
        delete page;
        page = nullptr;
    }
    QTest::qWait(100);
    tessaro::EditorScreen::playerHandleFactory() = nullptr;
}

// The editor writes its project once more when its container goes, on a worker of the shared
// pool. A fixture that rewrites the project for each test holds one of these as its first
// member (so it goes after the container): the next test's project is then never overwritten
// by the last one's closing save, however late a busy machine runs it.
struct ClosingSaveLands {
    ~ClosingSaveLands() {
        // A save queued behind another starts once the event loop hears the first has landed.
        QThreadPool* pool = QThreadPool::globalInstance();
        for (int round = 0; round < 20; ++round) {
            if (!pool->waitForDone(30000)) break;
            QCoreApplication::processEvents();
            if (pool->activeThreadCount() == 0) return;
        }
        ADD_FAILURE() << "the editor's closing save did not land";
    }
};

}  // namespace tessaro_test
