// The fixture of the page-level inspector tests: a project written under TESSARO_HOME opens
// in the real editor page (editor_page_rig.h), and the test drives it as a pointer would,
// then reads what reached project.json.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/json/json.h"
#include "core/theme/kv_scale.h"
#include "core/ui/kv_slider.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/panels/inspector_panel.h"
#include "features/editor/presentation/panels/panel_controls.h"
#include "features/settings/data/key_value_store.h"
#include "support/editor_page_rig.h"
#include "support/page_player.h"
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

// Sends a mouse event to whatever widget the window has under the point, as a real pointer would.
inline QWidget* sendAt(QWidget* window, QEvent::Type type, QPoint at, Qt::MouseButton button,
                       Qt::MouseButtons buttons) {
    QWidget* target = window->childAt(at);
    if (!target) return nullptr;
    const QPointF local = target->mapFrom(window, QPointF(at));
    QMouseEvent e(type, local, window->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
    return target;
}

// A left press and release at a point of the window.
inline void clickAt(QWidget* window, QPoint at) {
    sendAt(window, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendAt(window, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// Press, five moves, release: a drag the gesture code sees as one.
inline void dragIn(QWidget* w, QPoint from, QPoint to) {
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 5; ++i) {
        const QPoint p = from + (to - from) * i / 5;
        QMouseEvent move(QEvent::MouseMove, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
}

// Most kit widgets carry no meta-object of their own: find them by C++ type.
template <typename T>
T* firstOf(QWidget* root, const QString& objectName = {}) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (auto* t = dynamic_cast<T*>(w); t && (objectName.isEmpty() || w->objectName() == objectName)) return t;
    }
    return nullptr;
}

template <typename T>
T* visibleNamed(QWidget* root, const QString& accessible) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
        auto* t = dynamic_cast<T*>(w);
        if (t && w->isVisible() && w->accessibleName() == accessible) return t;
    }
    return nullptr;
}

class EditorPageE2e : public ::testing::Test {
protected:
    // Opens the page on the project already written under TESSARO_HOME, built, at scale 1,
    // the playhead at `atMs`.
    bool openPage(const std::string& projectId, std::int64_t durationMs, std::int64_t atMs) {
        projectId_ = projectId;
        tessaro::KvScale::set(1.0);
        tessaro::KeyValueStore::setShared(std::make_shared<tessaro::KeyValueStore>(tessaroHome() / "prefs.json"));
        if (!openEditorPage(window, page, container, projectId, local, durationMs)) return false;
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

    tk::ProviderContainer container;
    QMainWindow window;
    tessaro::EditorScreen* page = nullptr;
    LocalPlayer* local = nullptr;

private:
    std::string projectId_;
};

}  // namespace tessaro_test
