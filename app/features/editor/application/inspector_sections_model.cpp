/*
 * Prepares plain data for sections of the inspector: the chips of a layer, the ids they act on,
 * the saved styles that fit and the timing of the composition. Each function works from its
 * arguments and keeps nothing between calls.
 */
#include "features/editor/application/inspector_sections_model.h"

#include "model/work_area.h"
#include "l10n/l10n.h"

#include <algorithm>

namespace tessaro {

std::vector<MetaChipSpec> metaChipsOf(const Layer& layer, bool styleCopied, const L10n& l10n) {
    const bool locked = layer.locked();
    const bool hidden = layer.hidden();
    // For lock and visibility the icon shows the present state while the text names what a tap
    // will do: a locked layer gets "lock" with the unlock text.
    std::vector<MetaChipSpec> out{
        {MetaChip::lock, locked ? "lock" : "lock_open", locked ? l10n.edUnlock() : l10n.edLock(), locked},
        {MetaChip::visibility, hidden ? "visibility_off" : "visibility", hidden ? l10n.edShow() : l10n.edHide(), hidden},
        {MetaChip::rename, "drive_file_rename_outline", l10n.edRename(), false},
        {MetaChip::copyStyle, "format_paint", l10n.edCopyStyle(), false},
        {MetaChip::saveStyle, "bookmark_add", l10n.edSaveStyle(), false},
    };
    // Added last, so the other chips keep their places when it comes and goes.
    if (styleCopied) out.push_back({MetaChip::pasteStyle, "format_color_fill", l10n.edPasteStyle(), false});
    return out;
}

std::vector<std::string> metaTargets(const EditorState& state, const std::string& inspectedId) {
    auto sel = state.selection();
    // A selection wins even when the inspected layer isn't part of it. The fallback keeps the
    // result from being empty.
    if (!sel.empty()) return sel;
    return {inspectedId};
}

std::vector<UserStyle> stylesOfTypes(const std::vector<UserStyle>& styles, const std::set<std::string>& types) {
    std::vector<UserStyle> out;
    // Keeps the order of the given styles; an empty set of types yields none.
    std::copy_if(styles.begin(), styles.end(), std::back_inserter(out),
                 [&](const UserStyle& s) { return types.count(s.type) > 0; });
    return out;
}

CompositionValues compositionValuesOf(const Project& project) {
    CompositionValues v;
    v.fps = project.settings().frameRate();
    v.compMs = ProjectWorkArea::compositionMs(project);
    const WorkArea wa = ProjectWorkArea::workArea(project);
    // The bounds are filled in whatever hasWorkArea says, so readers must check that flag to tell
    // whether an area is set.
    v.in = wa.in;
    v.out = wa.out;
    v.hasWorkArea = ProjectWorkArea::hasWorkArea(project);
    v.fixed = ProjectWorkArea::fixedComposition(project);
    v.loop = WorkAreaSettings::loopWorkArea(project.settings());
    return v;
}

std::optional<std::int64_t> compositionForSwitch(bool on, const CompositionValues& v) {
    if (on) return std::nullopt;
    // Switching off hands back the length held in v, so v should be freshly read by
    // compositionValuesOf.
    return v.compMs;
}

}  // namespace tessaro
