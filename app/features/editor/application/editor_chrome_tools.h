// The editor's tool panels: their order, names and shown labels. The sidebar,
// the compact tool bar and automation all name panels through these.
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

std::string_view editorToolName(EditorTool tool);
// The tool of that exact name; "music" reads as audio.
std::optional<EditorTool> editorToolFromName(std::string_view name);
QString editorToolLabel(EditorTool tool, const L10n& l10n);
// Material icon name of the tool's glyph.
const char* editorToolIcon(EditorTool tool);

}  // namespace tessaro
