/*
 * Fills the shared table that maps an editor tool to a function building its panel, so a panel
 * comes into being when its factory is called, with the screen it works on and its Qt parent.
 * Assigning to a tool that already has a factory replaces it.
 */
#include "features/editor/presentation/editor_screen.h"
#include "features/editor/presentation/panels/tool_panels/tool_panels.h"
#include "features/editor/presentation/tool_panel_registry.h"

namespace tessaro {

void registerRailToolPanels() {
    // Must stay a reference: entries written to a copy would be lost when the function returns.
    auto& f = toolPanelFactories();
    f[EditorTool::cut] = [](EditorScreen& page, QWidget* parent) -> QWidget* { return new CutPanel(page, parent); };
    f[EditorTool::transitions] = [](EditorScreen& page, QWidget* parent) -> QWidget* {
        return new TransitionsToolPanel(page, parent);
    };
    f[EditorTool::captions] = [](EditorScreen& page, QWidget* parent) -> QWidget* {
        return new CaptionsPanel(page, parent);
    };
    f[EditorTool::speed] = [](EditorScreen& page, QWidget* parent) -> QWidget* { return new SpeedToolPanel(page, parent); };
    f[EditorTool::format] = [](EditorScreen& page, QWidget* parent) -> QWidget* { return new FormatPanel(page, parent); };
    f[EditorTool::reframe] = [](EditorScreen& page, QWidget* parent) -> QWidget* { return new ReframePanel(page, parent); };
    f[EditorTool::background] = [](EditorScreen& page, QWidget* parent) -> QWidget* {
        return new BackgroundPanel(page, parent);
    };
}

}  // namespace tessaro
