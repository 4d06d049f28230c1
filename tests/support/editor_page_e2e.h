// The fixture of the page-level inspector tests: a project written under TESSARO_HOME opens
// in the real editor page (editor_page_rig.h), and the test drives it as a pointer would,
// then reads what reached project.json.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "model/json.h"
#include "core/theme/kv_scale.h"
#include "core/ui/kv_slider.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/panels/inspector_panel.h"
#include "core/ui/panel_controls.h"
#include "core/prefs/key_value_store.h"
#include "support/editor_page_rig.h"
#include "support/page_player.h"
#include "support/widget_pointer.h"
#include "toolkit/base/files.h"

namespace tessaro_test {

inline std::filesystem::path tessaroHome() {
    return std::filesystem::path(qEnvironmentVariable("TESSARO_HOME").toStdString());
}
inline std::filesystem::path projectFileOf(const std::string& projectId) {
    return tessaroHome() / "projects" / projectId / "project.json";
}

// The layer with this id as project.json holds it now; an empty object when it is not there.
inline tessaro::Json layerOnDisk(const std::string& projectId, const std::string& layerId) {
    const tessaro::Json project = tessaro::Json::parse(tk::readFile(projectFileOf(projectId)));
    for (const tessaro::Json& l : project.value("layers", tessaro::Json::array()))
        if (l.is_object() && l.value("id", "") == layerId) return l;
    return tessaro::Json::object();
}

class EditorPageE2e : public ::testing::Test {
protected:
    // Opens the page on the project already written under TESSARO_HOME, built, at scale 1,
    // the playhead at `atMs`.
    bool openPage(const std::string& projectId, std::int64_t durationMs, std::int64_t atMs) {
        projectId_ = projectId;
        tessaro::KvScale::set(1.0);
        tessaro::KeyValueStore::setShared(std::make_shared<tessaro::KeyValueStore>(tessaroHome() / "prefs.json"));
        if (!openEditorPage(window, page, container, panels, projectId, local, durationMs)) return false;
        page->buildNow();
        local->seek(tessaro::fromMs(atMs));
        return true;
    }
    void TearDown() override { closeEditorPage(page); }

    // project.json once the page has saved.
    std::string saved() {
        const auto f = page->controller().saveNow();
        waitFor([&] { return !f.isValid() || f.isCompleted(); });
        return tk::readFile(projectFileOf(projectId_));
    }
    std::size_t steps() const { return page->controller().state()->undo().size(); }
    tessaro::SelectionInspector* inspector() const { return firstOf<tessaro::SelectionInspector>(page); }

    void openTab(tessaro::KvTabsBar* tabs, int i) {
        // The tabs may not all fit: scroll the strip so the segment is on screen.
        if (auto* sc = tabs->scroller()) {
            sc->ensureVisible(tabs->segmentRect(i).center().x() + sc->horizontalScrollBar()->value(), 0, 40, 0);
            QApplication::processEvents();
        }
        clickAt(&window, tabs->mapTo(&window, tabs->segmentRect(i).center()));
        QTest::qWait(30);
    }
    void dragSlider(tessaro::KvSlider* s, double fromFrac, double toFrac) {
        const QRect strip = s->stripRect();
        const int y = strip.center().y();
        dragIn(s, QPoint(strip.left() + int(strip.width() * fromFrac), y),
               QPoint(strip.left() + int(strip.width() * toFrac), y));
    }

    ClosingSaveLands closingSave_;  // first: it waits once the container has gone
    tk::ProviderContainer container;
    tessaro::AppEditorPanels panels{nullptr};
    QMainWindow window;
    tessaro::EditorScreen* page = nullptr;
    LocalPlayer* local = nullptr;

private:
    std::string projectId_;
};

}  // namespace tessaro_test
