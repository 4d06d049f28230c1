/*
 * Holds one table that ties each editor action to its stored name, its group and its default key
 * combinations, and answers lookups from it. Lookups by action index the table directly with the
 * enum value, while the lookup by name scans it. The position of a row is therefore part of its
 * meaning: the table must follow the enum exactly, one row per enumerator. The tables are built on
 * first use and not changed afterwards, so the references and views handed out stay valid for the
 * rest of the run.
 */
#include "core/shortcuts/editor_actions.h"

#include <stdexcept>

namespace tessaro {

namespace {

// One action's entry. The name views a string literal, so nameOf can return it without a copy. It
// is also the text editorActionNamed matches and the tail of the label key, so changing a name
// affects stored names and label lookups alike.
struct ActionRow {
    EditorAction action;
    std::string_view name;
    ShortcutGroup group;
    // Each combination lists the key id, then the flags meta, shift, alt and control. Meta stands
    // for Ctrl and control for Super, so {0x7a, true, true, false, false} is Ctrl+Shift+Z. No
    // default sets the control flag.
    std::vector<KeyCombo> defaults;
};

// Declaration order; every default combination is distinct.
const std::vector<ActionRow>& actionRows() {
    // To add an action, put its row at the same position as its enumerator and raise
    // kEditorActionCount; a row out of place gives every action after it the wrong data. Character
    // keys are written as lower-case code points, such as 0x7a for Z, because logicalIdOf
    // lower-cases what Qt reports and an upper-case id would not match a key press. Where a row
    // has two combinations, their order is kept by defaultsOf.
    static const std::vector<ActionRow> rows{
    {EditorAction::playPause, "playPause", ShortcutGroup::playback, {{0x20ULL, false, false, false, false}}},
    {EditorAction::shuttleBack, "shuttleBack", ShortcutGroup::playback, {{0x6aULL, false, false, false, false}}},
    {EditorAction::shuttleStop, "shuttleStop", ShortcutGroup::playback, {{0x6bULL, false, false, false, false}}},
    {EditorAction::shuttlePlay, "shuttlePlay", ShortcutGroup::playback, {{0x6cULL, false, false, false, false}}},
    {EditorAction::stepBack, "stepBack", ShortcutGroup::playback, {{0x100000302ULL, false, false, false, false}}},
    {EditorAction::stepForward, "stepForward", ShortcutGroup::playback, {{0x100000303ULL, false, false, false, false}}},
    {EditorAction::stepBack10, "stepBack10", ShortcutGroup::playback, {{0x100000302ULL, false, true, false, false}}},
    {EditorAction::stepForward10, "stepForward10", ShortcutGroup::playback, {{0x100000303ULL, false, true, false, false}}},
    {EditorAction::goStart, "goStart", ShortcutGroup::playback, {{0x100000306ULL, false, false, false, false}}},
    {EditorAction::goEnd, "goEnd", ShortcutGroup::playback, {{0x100000305ULL, false, false, false, false}}},
    {EditorAction::prevCut, "prevCut", ShortcutGroup::playback, {{0x100000304ULL, false, false, false, false}}},
    {EditorAction::nextCut, "nextCut", ShortcutGroup::playback, {{0x100000301ULL, false, false, false, false}}},
    {EditorAction::markIn, "markIn", ShortcutGroup::playback, {{0x62ULL, false, false, false, false}, {0x69ULL, false, false, false, false}}},
    {EditorAction::markOut, "markOut", ShortcutGroup::playback, {{0x6eULL, false, false, false, false}, {0x6fULL, false, false, false, false}}},
    {EditorAction::goIn, "goIn", ShortcutGroup::playback, {{0x69ULL, false, true, false, false}}},
    {EditorAction::goOut, "goOut", ShortcutGroup::playback, {{0x6fULL, false, true, false, false}}},
    {EditorAction::clearInOut, "clearInOut", ShortcutGroup::playback, {{0x78ULL, false, false, true, false}}},
    {EditorAction::marker, "marker", ShortcutGroup::playback, {{0x6dULL, false, false, false, false}}},
    {EditorAction::loopWorkArea, "loopWorkArea", ShortcutGroup::playback, {{0x6cULL, false, true, false, false}}},
    {EditorAction::undo, "undo", ShortcutGroup::edit, {{0x7aULL, true, false, false, false}}},
    {EditorAction::redo, "redo", ShortcutGroup::edit, {{0x7aULL, true, true, false, false}}},
    {EditorAction::split, "split", ShortcutGroup::edit, {{0x62ULL, true, false, false, false}, {0x73ULL, false, false, false, false}}},
    {EditorAction::delete_, "delete", ShortcutGroup::edit, {{0x100000008ULL, false, false, false, false}, {0x10000007fULL, false, false, false, false}}},
    {EditorAction::cut, "cut", ShortcutGroup::edit, {{0x78ULL, true, false, false, false}}},
    {EditorAction::copy, "copy", ShortcutGroup::edit, {{0x63ULL, true, false, false, false}}},
    {EditorAction::paste, "paste", ShortcutGroup::edit, {{0x76ULL, true, false, false, false}}},
    {EditorAction::duplicate, "duplicate", ShortcutGroup::edit, {{0x64ULL, true, false, false, false}}},
    {EditorAction::copyStyle, "copyStyle", ShortcutGroup::edit, {{0x63ULL, true, false, true, false}}},
    {EditorAction::pasteStyle, "pasteStyle", ShortcutGroup::edit, {{0x76ULL, true, false, true, false}}},
    {EditorAction::group, "group", ShortcutGroup::edit, {{0x67ULL, true, false, false, false}}},
    {EditorAction::ungroup, "ungroup", ShortcutGroup::edit, {{0x67ULL, true, true, false, false}}},
    {EditorAction::addText, "addText", ShortcutGroup::edit, {{0x74ULL, false, false, false, false}}},
    {EditorAction::snap, "snap", ShortcutGroup::edit, {{0x6eULL, false, true, false, false}}},
    {EditorAction::ripple, "ripple", ShortcutGroup::edit, {{0x72ULL, false, false, false, false}}},
    {EditorAction::selectAll, "selectAll", ShortcutGroup::selection, {{0x61ULL, true, false, false, false}}},
    // Ctrl+Tab here: Super+Tab belongs to the desktop's window switcher and never reaches the program.
    {EditorAction::nextLayer, "nextLayer", ShortcutGroup::selection, {{0x100000009ULL, true, false, false, false}}},
    {EditorAction::prevLayer, "prevLayer", ShortcutGroup::selection, {{0x100000009ULL, true, true, false, false}}},
    {EditorAction::edit, "edit", ShortcutGroup::selection, {{0x10000000dULL, false, false, false, false}}},
    {EditorAction::deselect, "deselect", ShortcutGroup::selection, {{0x10000001bULL, false, false, false, false}}},
    {EditorAction::lock, "lock", ShortcutGroup::selection, {{0x6cULL, true, false, false, false}}},
    {EditorAction::hide, "hide", ShortcutGroup::selection, {{0x68ULL, true, true, false, false}}},
    {EditorAction::toolSelect, "toolSelect", ShortcutGroup::selection, {{0x76ULL, false, false, false, false}}},
    {EditorAction::toolPen, "toolPen", ShortcutGroup::selection, {{0x70ULL, false, false, false, false}}},
    {EditorAction::toolBrush, "toolBrush", ShortcutGroup::selection, {{0x62ULL, false, true, false, false}}},
    {EditorAction::toolHand, "toolHand", ShortcutGroup::selection, {{0x68ULL, false, false, false, false}}},
    {EditorAction::toolShapes, "toolShapes", ShortcutGroup::selection, {{0x75ULL, false, false, false, false}}},
    {EditorAction::toolCrop, "toolCrop", ShortcutGroup::selection, {{0x63ULL, false, false, false, false}}},
    {EditorAction::toolEyedropper, "toolEyedropper", ShortcutGroup::selection, {{0x65ULL, false, false, false, false}}},
    {EditorAction::zoomIn, "zoomIn", ShortcutGroup::view, {{0x3dULL, false, false, false, false}, {0x2bULL, false, false, false, false}}},
    {EditorAction::zoomOut, "zoomOut", ShortcutGroup::view, {{0x2dULL, false, false, false, false}}},
    {EditorAction::zoomFit, "zoomFit", ShortcutGroup::view, {{0x7aULL, false, true, false, false}}},
    {EditorAction::fullscreen, "fullscreen", ShortcutGroup::view, {{0x66ULL, false, false, false, false}}},
    {EditorAction::toggleTools, "toggleTools", ShortcutGroup::view, {{0x100000009ULL, false, false, false, false}}},
    {EditorAction::uiBigger, "uiBigger", ShortcutGroup::view, {{0x3dULL, true, false, false, false}}},
    {EditorAction::uiSmaller, "uiSmaller", ShortcutGroup::view, {{0x2dULL, true, false, false, false}}},
    {EditorAction::uiReset, "uiReset", ShortcutGroup::view, {{0x30ULL, true, false, false, false}}},
    {EditorAction::shortcuts, "shortcuts", ShortcutGroup::view, {{0x2fULL, true, false, false, false}}},
    {EditorAction::save, "save", ShortcutGroup::file, {{0x73ULL, true, false, false, false}}},
    {EditorAction::export_, "export", ShortcutGroup::file, {{0x65ULL, true, false, false, false}}},
    {EditorAction::exportPackage, "exportPackage", ShortcutGroup::file, {{0x73ULL, true, true, false, false}}},
    {EditorAction::settings, "settings", ShortcutGroup::file, {{0x2cULL, true, false, false, false}}},
    };
    return rows;
}

// The index is not checked, so the value must be a real enumerator. For example, undo is the
// twentieth enumerator, has the value 19 and reads rows[19].
const ActionRow& actionRowOf(EditorAction a) { return actionRows()[std::size_t(a)]; }

}  // namespace

const std::array<EditorAction, kEditorActionCount>& allEditorActions() {
    static const auto all = [] {
        std::array<EditorAction, kEditorActionCount> out{};
        // Casting the index works because the enumerators have no explicit values and so run from
        // 0 without gaps. An enumerator beyond kEditorActionCount would be left out of the list.
        for (std::size_t i = 0; i < kEditorActionCount; ++i) out[i] = EditorAction(i);
        return out;
    }();
    return all;
}

const std::array<ShortcutGroup, 5>& allShortcutGroups() {
    // Written out by hand in display order. A new group needs an entry here, a larger array size
    // in both the header and this definition, and a case in nameOf.
    static const std::array<ShortcutGroup, 5> all{ShortcutGroup::playback, ShortcutGroup::edit,
                                                  ShortcutGroup::selection, ShortcutGroup::view, ShortcutGroup::file};
    return all;
}

std::string_view nameOf(EditorAction a) { return actionRowOf(a).name; }

// Compares the whole name, case included. "delete" finds delete_, while "delete_", "Delete" and an
// empty name find nothing. The result is empty for an unknown name, so callers reading stored
// names can tell it from a real action.
std::optional<EditorAction> editorActionNamed(std::string_view name) {
    for (const auto& r : actionRows()) {
        if (r.name == name) return r.action;
    }
    return std::nullopt;
}

std::string_view nameOf(ShortcutGroup g) {
    // Has no default case, so a compiler can warn when a new group lacks a name.
    switch (g) {
        case ShortcutGroup::playback: return "playback";
        case ShortcutGroup::edit: return "edit";
        case ShortcutGroup::selection: return "selection";
        case ShortcutGroup::view: return "view";
        case ShortcutGroup::file: return "file";
    }
    // Reached only by a value outside the enum, such as one made by a cast; it keeps the function
    // returning a valid view.
    return "file";
}

ShortcutGroup groupOf(EditorAction a) { return actionRowOf(a).group; }
// Returns a reference into the static table, so callers can keep it without copying, but must copy
// it before changing anything.
const std::vector<KeyCombo>& defaultsOf(EditorAction a) { return actionRowOf(a).defaults; }
// Built from the stored name, not the enumerator's spelling: export_ gives "ka.export".
std::string labelKeyOf(EditorAction a) { return "ka." + std::string(nameOf(a)); }

}  // namespace tessaro
