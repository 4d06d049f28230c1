// Process-wide values the editor's panels use to talk to each other. Each is
// created on first use holding none; tests reset them.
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
// The colour the rail sampler last picked without applying it.
tk::Notifier<std::optional<Argb>>& pickedColorNotifier();

void resetPanelNotifiersForTests();

}  // namespace tessaro
