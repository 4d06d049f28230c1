// The editor's keyboard vocabulary: the 61 actions in their fixed order (the
// order in which conflicts are searched, overrides read back and activators
// added), their groups and their default key combinations.
#pragma once

#include "core/shortcuts/key_combo.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

// Display order of the groups.
enum class ShortcutGroup { playback, edit, selection, view, file };

enum class EditorAction {
    playPause, shuttleBack, shuttleStop, shuttlePlay, stepBack, stepForward, stepBack10, stepForward10,
    goStart, goEnd, prevCut, nextCut, markIn, markOut, goIn, goOut, clearInOut, marker, loopWorkArea,
    undo, redo, split, delete_, cut, copy, paste, duplicate, copyStyle, pasteStyle, group, ungroup,
    addText, snap, ripple,
    selectAll, nextLayer, prevLayer, edit, deselect, lock, hide, toolSelect, toolPen, toolBrush, toolHand,
    toolShapes, toolCrop, toolEyedropper,
    zoomIn, zoomOut, zoomFit, fullscreen, toggleTools, uiBigger, uiSmaller, uiReset, shortcuts,
    save, export_, exportPackage, settings,
};

inline constexpr std::size_t kEditorActionCount = 61;

// Every action in declaration order.
const std::array<EditorAction, kEditorActionCount>& allEditorActions();
const std::array<ShortcutGroup, 5>& allShortcutGroups();

// The action's stored name ("delete", "export" for the two renamed here).
std::string_view nameOf(EditorAction a);
std::optional<EditorAction> editorActionNamed(std::string_view name);
std::string_view nameOf(ShortcutGroup g);

ShortcutGroup groupOf(EditorAction a);
// One or two combos, in order.
const std::vector<KeyCombo>& defaultsOf(EditorAction a);
// "ka." + name: the label's key in the settings strings.
std::string labelKeyOf(EditorAction a);

}  // namespace tessaro
