// The text tool's panel: the selected text layer's inspector, or the ways to
// add text (one tap, saved styles, templates) and the list of the project's texts.
#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "features/editor/application/text_tool_panel.h"
#include "features/editor/presentation/panels/content_tool_panels.h"

class QVBoxLayout;

namespace tessaro {

class TextToolPanel : public QWidget {
public:
    explicit TextToolPanel(ToolPanelEnv env, QWidget* parent = nullptr);
    // The layer whose inspector shows, if any.
    const std::optional<std::string>& inspected() const { return inspected_; }
    void refresh();
    // Adds a template (a text catalog entry) at the playhead, then previews it.
    void addTemplate(const CatalogEntry& entry);
    void addStyle(const UserStyle& style);

private:
    void rebuild();
    bool hasTextStyles() const;
    ToolPanelEnv env_;
    QVBoxLayout* col_ = nullptr;
    QWidget* body_ = nullptr;
    bool shown_ = false;
    bool styles_ = false;
    std::optional<std::string> inspected_;
    std::vector<ProjectTextRow> rows_;
    std::vector<tk::Subscription> subs_;
};

}  // namespace tessaro
