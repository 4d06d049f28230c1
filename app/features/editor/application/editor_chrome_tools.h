// The editor's tool panels as the bars show them: shown labels and glyphs, over the page's own
// list of panels.
#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string_view>

#include "features/editor/application/editor_page_model.h"

namespace tessaro {

class L10n;

QString editorToolLabel(EditorTool tool, const L10n& l10n);
// Material icon name of the tool's glyph.
const char* editorToolIcon(EditorTool tool);

}  // namespace tessaro
