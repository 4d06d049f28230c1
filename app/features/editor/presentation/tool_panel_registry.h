// The panels the tool-panel region shows, one per editor tool. Each feature
// registers its own panel at start so the host needs no knowledge of them.
#pragma once

#include <functional>
#include <map>

#include "features/editor/application/editor_page_model.h"

class QWidget;

namespace tessaro {

class EditorScreen;

using ToolPanelFactory = std::function<QWidget*(EditorScreen& page, QWidget* parent)>;

// The registered factories; a tool without one shows nothing.
std::map<EditorTool, ToolPanelFactory>& toolPanelFactories();

}  // namespace tessaro
