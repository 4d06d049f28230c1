/*
 * Two independent switches translate a tool into its localised label and its icon name, without
 * keeping state, so a new tool needs a case in both.
 */
#include "features/editor/application/editor_chrome_tools.h"

#include "l10n/l10n.h"

namespace tessaro {

// The getter cannot be derived from the enumerator: text, effects, speed, format and background
// use strings without the tool prefix.
QString editorToolLabel(EditorTool tool, const L10n& l10n) {
    switch (tool) {
        case EditorTool::media: return l10n.toolMedia();
        case EditorTool::ai: return l10n.toolAi();
        case EditorTool::cut: return l10n.toolCut();
        case EditorTool::transitions: return l10n.toolTransitions();
        case EditorTool::captions: return l10n.toolCaptions();
        case EditorTool::text: return l10n.trackText();
        case EditorTool::effects: return l10n.trackEffect();
        case EditorTool::stickers: return l10n.toolStickers();
        case EditorTool::audio: return l10n.toolAudio();
        case EditorTool::speed: return l10n.insSpeed();
        case EditorTool::brand: return l10n.toolBrand();
        case EditorTool::format: return l10n.ncFormat();
        case EditorTool::reframe: return l10n.toolReframe();
        case EditorTool::background: return l10n.ncBackground();
    }
    // With no default in the switch, a compiler can warn about an enumerator that lacks a case;
    // such a value gets an empty label.
    return {};
}

// The results are string literals, so they stay valid and must not be freed. Two tools share
// "auto_awesome", so an icon does not identify its tool. The sidebar tables carry their own icon
// names and do not follow changes made here.
const char* editorToolIcon(EditorTool tool) {
    switch (tool) {
        case EditorTool::media: return "photo_library";
        case EditorTool::ai: return "auto_awesome";
        case EditorTool::cut: return "content_cut";
        case EditorTool::transitions: return "compare_arrows";
        case EditorTool::captions: return "subtitles";
        case EditorTool::text: return "title";
        case EditorTool::effects: return "auto_awesome";
        case EditorTool::stickers: return "emoji_emotions";
        case EditorTool::audio: return "music_note";
        case EditorTool::speed: return "speed";
        case EditorTool::brand: return "palette";
        case EditorTool::format: return "crop";
        case EditorTool::reframe: return "center_focus_strong";
        case EditorTool::background: return "wallpaper";
    }
    return "help";
}

}  // namespace tessaro
