/*
 * Picks the editor for the current selection by trying the caption, then the layer, then the
 * timeline segment, with the project as the last resort. In chooseInspector a selection whose
 * target can't be found is passed over and the next rule is tried. The heading follows the same
 * order in two stages: inspectorTitleKey picks a message key and inspectorTitle looks up its
 * translated text.
 */
#include "features/editor/application/inspector_choice.h"

#include "features/editor/application/editor_controller.h"
#include "l10n/l10n.h"

namespace tessaro {

InspectorChoice chooseInspector(const EditorController& ctl, const EditorStatePtr& state) {
    InspectorChoice c;
    // Without a project the choice keeps its defaults, with kind nothing and null pointers.
    // Everything below relies on a project being there.
    if (!state || !state->project()) return c;
    const ProjectPtr& p = state->project();
    if (const auto& cap = state->selectedCaption()) {
        // A selected caption word without a block falls through to the layer and segment rules.
        if (ctl.captionBlockAt(*cap)) {
            c.kind = InspectorKind::caption;
            c.index = *cap;
            c.key = "cap" + std::to_string(*cap);
            return c;
        }
    }
    LayerPtr layer = state->selectedLayer() ? p->layer(*state->selectedLayer()) : nullptr;
    // Reached both when no layer is selected and when the project has no layer with the selected
    // id.
    if (!layer) {
        const auto& seg = state->selectedSegment();
        const auto& tl = p->timeline();
        // The index is signed, so the negative test must come before the cast: -1 would turn into
        // a huge unsigned position.
        if (seg && *seg >= 0 && *seg < static_cast<std::int64_t>(tl.size())) {
            const SegmentPtr& s = tl[static_cast<std::size_t>(*seg)];
            // Gaps are settled before the source lookup, so a gap needs no source to be shown.
            if (s->isGap()) {
                c.kind = InspectorKind::gap;
                c.index = *seg;
                c.segment = s;
                return c;
            }
            // A clip whose source isn't found ends up at the project editor, so a choice of kind
            // clip comes with a source.
            if (auto src = p->source(s->src())) {
                c.kind = InspectorKind::clip;
                c.index = *seg;
                c.segment = s;
                c.source = std::move(src);
                c.key = "clip" + std::to_string(*seg);
                return c;
            }
        }
        c.kind = InspectorKind::project;
        return c;
    }
    c.layer = layer;
    c.key = layer->id();
    switch (layer->kind()) {
        case LayerKind::text: c.kind = InspectorKind::text; break;
        case LayerKind::image: c.kind = InspectorKind::image; break;
        case LayerKind::effect: c.kind = InspectorKind::effect; break;
        case LayerKind::audio: c.kind = InspectorKind::audio; break;
        case LayerKind::unknown: c.kind = InspectorKind::unknownLayer; break;
    }
    return c;
}

std::string inspectorTitleKey(const EditorState& state) {
    if (state.selectedCaption()) return "capBlock";
    const ProjectPtr& p = state.project();
    const LayerPtr layer = p && state.selectedLayer() ? p->layer(*state.selectedLayer()) : nullptr;
    if (layer) {
        switch (layer->kind()) {
            case LayerKind::effect: return "toolEffects";
            case LayerKind::audio: return "toolAudio";
            // Shapes are image layers too: they share the image editor and differ only in the
            // heading.
            case LayerKind::image: return layer->asImage()->shape() ? "insShapes" : "toolStickers";
            case LayerKind::text: return "toolText";
            case LayerKind::unknown: return "insProperties";
        }
    }
    const auto& seg = state.selectedSegment();
    if (!seg) return "insProject";
    // The project may be null here, so it is tested before the range check and the indexing that
    // use it.
    if (p && *seg >= 0 && *seg < static_cast<std::int64_t>(p->timeline().size()) &&
        p->timeline()[static_cast<std::size_t>(*seg)]->isGap()) {
        return "edGapSelected";
    }
    return "insClip";
}

QString inspectorTitle(const L10n& l10n, const EditorState& state) {
    const std::string k = inspectorTitleKey(state);
    if (k == "capBlock") return l10n.capBlock();
    if (k == "toolEffects") return l10n.toolEffects();
    if (k == "toolAudio") return l10n.toolAudio();
    if (k == "insShapes") return l10n.insShapes();
    if (k == "toolStickers") return l10n.toolStickers();
    if (k == "toolText") return l10n.toolText();
    if (k == "insProperties") return l10n.insProperties();
    if (k == "insProject") return l10n.insProject();
    if (k == "edGapSelected") return l10n.edGapSelected();
    // "insClip" has no test of its own and lands here. A new key needs a line above, or it would
    // read as the clip heading.
    return l10n.insClip();
}

QString projectFormatLine(const L10n& l10n, const EditSettings& settings) {
    // Each arg call fills the lowest marker left, so the calls must stay in the order of the line.
    return QStringLiteral("%1p · %2 %3").arg(settings.resolution()).arg(settings.fps()).arg(l10n.edFps().toLower());
}

std::optional<std::string> musicLabel(const MusicSettings& music) {
    if (!music.trackPath) return std::nullopt;
    if (music.name) return *music.name;
    const std::string& path = *music.trackPath;
    const auto slash = path.rfind('/');
    // For "music/a/song.mp3" the last slash is at 7, and the text from 8 on is "song.mp3". A path
    // without a slash is given whole.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace tessaro
