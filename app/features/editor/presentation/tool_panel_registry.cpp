/*
 * Keeps the tool-panel factories in one function-local static, built on first use.
 */
#include "features/editor/presentation/tool_panel_registry.h"

namespace tessaro {

std::map<EditorTool, ToolPanelFactory>& toolPanelFactories() {
    static std::map<EditorTool, ToolPanelFactory> factories;
    return factories;
}

}  // namespace tessaro
