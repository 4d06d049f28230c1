// The editor's tool panels as the bars show them: order, shown labels and
// glyphs. The enum is the page's own list of panels, the same values in the
// same order; where the page's header is at hand it replaces the copy here.
#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace tessaro {

class L10n;

enum class EditorTool {
    media, ai, cut, transitions, captions, text, effects, stickers, audio, speed, brand, format, reframe, background
};

inline constexpr std::array<EditorTool, 14> kEditorTools = {
    EditorTool::media,    EditorTool::ai,      EditorTool::cut,   EditorTool::transitions, EditorTool::captions,
    EditorTool::text,     EditorTool::effects, EditorTool::stickers, EditorTool::audio,    EditorTool::speed,
    EditorTool::brand,    EditorTool::format,  EditorTool::reframe,  EditorTool::background};

// The tool's enum name ("media", "ai"…).
std::string_view chromeToolName(EditorTool tool);
QString editorToolLabel(EditorTool tool, const L10n& l10n);
// Material icon name of the tool's glyph.
const char* editorToolIcon(EditorTool tool);

}  // namespace tessaro
