// Process-wide values the editor's panels use to talk to each other. Each is
// created on first use holding none; tests reset them (and the colour picker's sample,
// core/ui/color_picker_model.h).
#pragma once

#include "model/color_hex.h"
#include "toolkit/state/notifier.h"

#include <optional>
#include <string>

namespace tessaro {

// The inspector tab the tool rail asks for ("mask"); the image inspector takes it.
tk::Notifier<std::optional<std::string>>& railInspectorTab();
// The tool panel a sidebar entry opened.
tk::Notifier<std::optional<std::string>>& editorPanelFocus();

void resetPanelNotifiersForTests();

}  // namespace tessaro
