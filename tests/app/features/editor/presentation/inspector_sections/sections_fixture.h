// A real EditorController over one in-memory project, and a playhead the
// panels read, for the kit's widget tests.
#pragma once

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/layer_panel_ctx.h"

#include "support/one_project_store.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <memory>

namespace tessaro::test {

struct Kit2Editor {
    std::int64_t playheadUs = 0;
    std::unique_ptr<EditorController> ed;

    explicit Kit2Editor(LayerList layers = {}) {
        auto p = Project::make({.id = "kit2", .name = "Kit", .layers = std::move(layers)});
        ed = std::make_unique<EditorController>("kit2", std::make_shared<OneProjectStore>(p));
    }
    LayerPanelCtx ctx() { return LayerPanelCtx(ed.get(), [this] { return playheadUs; }); }
    std::size_t steps() const { return ed->state()->undo().size(); }
    LayerPtr layer(const std::string& id) const {
        for (const auto& l : ed->project()->layers()) {
            if (l->id() == id) return l;
        }
        return nullptr;
    }
};

template <typename T>
T* kit2Find(QWidget* root, const char* name) {
    return root->findChild<T*>(QString::fromLatin1(name));
}

// Types a value into a field and presses Return.
inline void kit2Type(QWidget* field, const QString& text) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

}  // namespace tessaro::test
