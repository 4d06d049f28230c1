// The editor page's tool-panel region: shows the page's panel for its open
// tool. A panel lives while its key (the tool and the sidebar's
// focus) stays the same, so its own state (search text, chosen category)
// survives every change of the project.
#pragma once

#include <memory>

#include "core/ui/kv_tween.h"
#include "features/editor/application/editor_page_model.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace tessaro {

class EditorScreen;

class ToolPanel : public QWidget {
public:
    ToolPanel(EditorScreen& page, QWidget* parent = nullptr);
    // Follows the page: the panel for its tool, nothing while the project is not loaded.
    void refresh();
    QWidget* panel() const { return panel_; }
    std::optional<EditorTool> tool() const { return key_ ? std::optional<EditorTool>(key_->first) : std::nullopt; }
    QSize sizeHint() const override;

private:
    void enter();
    std::unique_ptr<KvTween> entrance_;
    EditorScreen& page_;
    QWidget* panel_ = nullptr;
    std::optional<std::pair<EditorTool, std::optional<std::string>>> key_;
};

// Runs `refresh` now and on every change of the page's editor state, of its
// build and, when asked, of the player, for as long as `owner` lives.
void followEditorPage(QWidget* owner, EditorScreen& page, std::function<void()> refresh, bool player = false);

}  // namespace tessaro
