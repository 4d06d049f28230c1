/*
 * Builds the editor's context menus as plain lists of entries and measures layers for the align
 * commands. Each builder reads the controller's current state, decides which entries apply, and
 * stores closures that call the controller, the page model, the host or a hook when the user picks
 * one. Labels, marks and captured values are a snapshot from the moment the menu was built, so a
 * menu should be built anew each time it opens. The closures hold plain pointers and references to
 * the page, its controller and this object, which must all outlive the menu.
 */
#include "features/editor/application/editor_page_menus.h"

#include <algorithm>
#include <cmath>

#include "features/editor/application/editor_page_model.h"
#include "model/work_area.h"
#include "model/lanes.h"
#include "features/layers/render/layer_boxes.h"
#include "features/layers/render/layer_painter.h"
#include "core/prefs/prefs_controller.h"
#include "l10n/l10n.h"

namespace tessaro {

namespace editor_page_menus_impl {
namespace {

// Only the presence of the "group" key counts; its value is not looked at.
bool isGrouped(const Layer& l) { return l.extra().contains("group"); }

}  // namespace
}  // namespace editor_page_menus_impl

using namespace editor_page_menus_impl;

// Boxes are measured in output pixels, then halved and divided by the frame size, so the result
// does not depend on the preview's zoom. A box 480 wide in a frame 1920 wide gives a half width of
// 0.125. The brand is copied into the parameters before the renderer is made from them.
std::map<std::string, HalfSize> editorHalfSizes(const Project& project, std::int64_t t) {
    std::map<std::string, HalfSize> out;
    const auto [w, h] = project.settings().pixelSize(1080);
    LayerRenderer::Params params;
    params.size = QSizeF(double(w), double(h));
    if (project.brand()) params.brand = std::make_shared<const BrandSpec>(*project.brand());
    const LayerRenderer renderer(params);
    for (const auto& l : project.layers())
        if (auto box = boxOf(renderer, *l, t))
            out[l->id()] = HalfSize{box->size.width() / 2 / double(w), box->size.height() / 2 / double(h)};
    return out;
}

// Returns the label of the action's primary key binding, or nothing when it has none, in which
// case the entry shows no hint. With alt set, the Alt modifier is added to a local copy, so the
// binding itself stays as it was.
std::optional<QString> EditorPageMenus::hint(EditorAction a, bool alt) const {
    const ShortcutBindings bindings = page_.container().read(shortcutBindingsProvider);
    auto combo = bindings.primaryOf(a);
    if (!combo) return std::nullopt;
    if (alt) combo->alt = true;
    return combo->label();
}

// Appends a separator and the two history entries. Without a controller state both are shown but
// disabled, so the menu keeps its shape.
void EditorPageMenus::undoRedo(EditorMenu& m) {
    EditorController& c = page_.controller();
    const auto s = c.state();
    m.push_back(EditorMenuEntry::separator());
    m.push_back({.label = L10n::of().menuUndo(), .hint = hint(EditorAction::undo), .enabled = s && s->canUndo(),
                 .action = [&c] { c.undo(); }});
    m.push_back({.label = L10n::of().menuRedo(), .hint = hint(EditorAction::redo), .enabled = s && s->canRedo(),
                 .action = [&c] { c.redo(); }});
}

EditorMenu EditorPageMenus::viewEntries() {
    auto& container = page_.container();
    const bool snap = readPref(container, prefs::editorSnap);
    const bool ripple = readPref(container, prefs::editorRipple);
    const std::int64_t rowH = readPref(container, prefs::editorRowH);
    // The stored row height need not be one of the three presets, so a radio mark covers a
    // distance of 2 either side. A height of 18 marks compact and 20 marks normal, while 19 or 27
    // marks none of them.
    auto near = [rowH](double v) { return std::abs(double(rowH) - v) <= 2; };
    // The closures take this pointer by value; capturing the menu builder is not needed for
    // entries that only talk to the page.
    EditorPageModel* page = &page_;
    using M = EditorMenuEntry::Mark;
    return {
        {.label = L10n::of().edSnap(), .hint = hint(EditorAction::snap), .mark = M::check, .marked = snap,
         .action = [page] { page->toggleSnap(); }},
        {.label = L10n::of().edRipple(), .hint = hint(EditorAction::ripple), .mark = M::check, .marked = ripple,
         .action = [page] { page->toggleRipple(); }},
        {.label = L10n::of().edTrackCompact(), .mark = M::radio, .marked = near(16), .action = [page] { page->setRowH(16); }},
        {.label = L10n::of().edTrackNormal(), .mark = M::radio, .marked = near(22), .action = [page] { page->setRowH(22); }},
        {.label = L10n::of().edTrackLarge(), .mark = M::radio, .marked = near(32), .action = [page] { page->setRowH(32); }},
    };
}

// Returns an empty menu when no project state is loaded. The host's commands go into the entries
// unchecked, so whoever runs an entry must be ready for an empty action, as separators have one
// too.
EditorMenu EditorPageMenus::projectMenu() {
    EditorMenu m;
    if (!page_.controller().state()) return m;
    auto& host = page_.host();
    m.push_back({.label = L10n::of().pkgExport(), .hint = hint(EditorAction::exportPackage), .action = host.exportPackage});
    m.push_back({.label = L10n::of().pkgInfo(), .action = host.projectInfo});
    // An unset hook counts as no missing files, which leaves the relink entry out. The number
    // found is shown in the label, such as "(3)".
    const std::size_t n = hooks_.missingMedia ? hooks_.missingMedia() : 0;
    if (n > 0) m.push_back({.label = L10n::of().pkgRelinkMenu() + " (" + QString::number(n) + ")", .action = host.relink});
    return m;
}

EditorMenu EditorPageMenus::transitionMenu(std::size_t cut) {
    EditorMenu m;
    if (!page_.controller().state()) return m;
    // Building the menu already selects the transition, before any entry is picked, so the page
    // shows which cut the menu belongs to. The guard above keeps this from happening without a
    // state.
    page_.selectTransition(cut);
    EditorPageModel* page = &page_;
    m.push_back({.label = L10n::of().trProperties(), .action = [page, cut] { page->openTransition(cut); }});
    m.push_back(EditorMenuEntry::separator());
    m.push_back({.label = L10n::of().trDelete(), .hint = hint(EditorAction::delete_), .destructive = true,
                 .action = [page, cut] { page->removeTransition(cut); }});
    undoRedo(m);
    return m;
}

// Sizes and selection are both read when the command runs, not when a menu is built. Without the
// halfSizes hook the controller gets an empty map.
void EditorPageMenus::align(const std::string& edge) {
    const auto sizes = hooks_.halfSizes ? hooks_.halfSizes() : std::map<std::string, HalfSize>{};
    page_.controller().align(page_.selection(), edge, sizes);
}

// Picks one of three menus: a layer's, a main track segment's, or the one for empty space. A layer
// id wins over a segment. An unknown layer id gives an empty menu, while a segment index past the
// end falls through to the empty space menu. Each completed menu ends with undo and redo.
EditorMenu EditorPageMenus::timelineMenu(std::optional<std::size_t> segment, const std::optional<std::string>& layerId) {
    EditorMenu m;
    EditorController& c = page_.controller();
    const auto s = c.state();
    const auto p = c.project();
    if (!s || !p) return m;
    EditorPageModel* page = &page_;
    // The playhead is read once here and captured, so paste, split and marker entries act at the
    // time the menu was built even if playback moves on. Layer and work area calls take
    // milliseconds, while splitAt takes the finer Micros value.
    const std::int64_t tMs = toMs(page_.player().position());
    const Micros t = page_.player().position();
    const L10n& l = L10n::of();
    using A = EditorAction;

    if (layerId) {
        const LayerPtr layer = p->layer(*layerId);
        if (!layer) return m;
        const std::string id = *layerId;
        // A click inside the selection acts on the whole selection; a click outside it acts on the
        // clicked layer alone. With a and b selected, clicking a targets both, and clicking c
        // targets only c.
        const auto sel = s->selection();
        const std::vector<std::string> targets =
            std::find(sel.begin(), sel.end(), id) != sel.end() ? sel : std::vector<std::string>{id};
        // One grouped target is enough to offer ungrouping. The null test covers a selected id
        // that the project does not have.
        const bool anyGroup = std::any_of(targets.begin(), targets.end(), [&](const std::string& x) {
            auto ly = p->layer(x);
            return ly && isGrouped(*ly);
        });
        // Alignment is offered for text and image layers only, the same kinds that editorHalfSizes
        // is meant to measure.
        const bool visual = layer->kind() == LayerKind::text || layer->kind() == LayerKind::image;
        m.push_back({.label = l.ctxEdit(), .action = [page, id] { page->selectLayer(id); }});
        m.push_back({.label = l.edCopy(), .hint = hint(A::copy), .action = [&c, targets] { c.copyLayers(targets); }});
        m.push_back({.label = l.edCut(), .hint = hint(A::cut), .action = [&c, targets] { c.cutLayers(targets); }});
        if (c.hasClipboard())
            m.push_back({.label = l.tbPaste(), .hint = hint(A::paste), .action = [&c, tMs] { c.pasteLayers(tMs); }});
        m.push_back({.label = l.edCopyStyle(), .hint = hint(A::copyStyle), .action = [&c, id] { c.copyStyle(id); }});
        if (c.styleClipboard())
            m.push_back({.label = l.edPasteStyle(), .hint = hint(A::pasteStyle), .action = [&c, targets] { c.pasteStyle(targets); }});
        m.push_back(EditorMenuEntry::separator());
        if (targets.size() >= 2)
            m.push_back({.label = l.edGroup(), .hint = hint(A::group), .action = [&c, targets] { (void)c.group(targets); }});
        if (anyGroup)
            m.push_back({.label = l.edUngroup(), .hint = hint(A::ungroup), .action = [&c, targets] { c.ungroup(targets); }});
        // The clicked layer decides the direction for all targets. If it is locked and another
        // target is not, the entry reads as unlock and sets both to unlocked, so a mixed selection
        // ends up uniform. Hiding works the same way.
        const bool locked = layer->locked(), hidden = layer->hidden();
        m.push_back({.label = locked ? l.edUnlock() : l.edLock(), .hint = hint(A::lock),
                     .action = [&c, targets, locked] { c.setLocked(targets, !locked); }});
        m.push_back({.label = hidden ? l.edShow() : l.edHide(), .hint = hint(A::hide),
                     .action = [&c, targets, hidden] { c.setHidden(targets, !hidden); }});
        if (visual) {
            // The second string of each pair is the edge name handed to the controller as it is,
            // so it must keep the spelling the controller expects; only the first is translated.
            const std::vector<std::pair<QString, std::string>> edges = {
                {l.edAlignLeft(), "left"},   {l.edAlignHCenter(), "hcenter"}, {l.edAlignRight(), "right"},
                {l.edAlignTop(), "top"},     {l.edAlignVCenter(), "vcenter"}, {l.edAlignBottom(), "bottom"}};
            for (const auto& [label, edge] : edges)
                m.push_back({.label = label, .action = [this, edge] { align(edge); }});
            // Even spacing needs a layer between two outer ones, hence at least three targets.
            if (targets.size() >= 3) {
                m.push_back({.label = l.edDistributeH(), .action = [&c, targets] { c.distribute(targets, true); }});
                m.push_back({.label = l.edDistributeV(), .action = [&c, targets] { c.distribute(targets, false); }});
            }
        }
        m.push_back(EditorMenuEntry::separator());
        // Split, duplicate and the two order entries take only the clicked layer's id, even when
        // several layers are selected, unlike copy, cut and delete, which take all targets.
        m.push_back({.label = l.menuSplitHere(), .hint = hint(A::split), .action = [&c, id, tMs] { c.splitLayerAt(id, tMs); }});
        m.push_back({.label = l.layerDuplicate(), .hint = hint(A::duplicate), .action = [&c, id] { c.duplicateLayer(id); }});
        m.push_back({.label = l.menuBringForward(), .action = [&c, id] { c.moveLayerZ(id, 1); }});
        m.push_back({.label = l.menuSendBackward(), .action = [&c, id] { c.moveLayerZ(id, -1); }});
        m.push_back(EditorMenuEntry::separator());
        m.push_back({.label = l.delete_(), .hint = hint(A::delete_), .destructive = true,
                     .action = [&c, targets] { c.removeLayers(targets); }});
    } else if (segment && *segment < p->timeline().size()) {
        // The controller's segment calls take a signed index. The bounds test in the branch
        // condition has already made sure it names an existing segment.
        const std::int64_t i = std::int64_t(*segment);
        const auto& seg = p->timeline()[*segment];
        // A gap has no media to split, crop or mute, so it gets only the two entries that take out
        // empty time.
        if (seg->isGap()) {
            m.push_back({.label = l.edRemoveRipple(), .hint = hint(A::delete_), .action = [&c, i] { c.removeSegment(i); }});
            m.push_back({.label = l.edCloseGaps(), .action = [&c] { c.closeGaps(); }});
        } else {
            // Only a volume of exactly 0 counts as muted. Unmuting sets 1.0 and does not bring
            // back an earlier level: a clip at 0.4 that is muted here returns at 1.0.
            const bool muted = seg->volume() == 0;
            m.push_back({.label = l.menuSplitHere(), .hint = hint(A::split), .action = [&c, t] { c.splitAt(t); }});
            m.push_back({.label = seg->enabled() ? l.menuRemoveClip() : l.menuRestoreClip(),
                         .action = [&c, i] { c.toggleSegment(i); }});
            // A clip can be removed in two ways. This one keeps the later clips in place and
            // carries the plain delete hint; the ripple form below shows the same key with Alt
            // added. On a gap the plain key stands for the ripple form.
            m.push_back({.label = l.edRemoveLeaveGap(), .hint = hint(A::delete_),
                         .action = [&c, i] { c.removeSegmentLeavingGap(i); }});
            m.push_back({.label = l.edRemoveRipple(), .hint = hint(A::delete_, true), .action = [&c, i] { c.removeSegment(i); }});
            // The hook is tested when the entry is picked, because hooks() lets the page set it
            // after construction.
            m.push_back({.label = l.tbCrop(), .action = [this, i] {
                             if (hooks_.cropClip) hooks_.cropClip(std::size_t(i));
                         }});
            m.push_back({.label = muted ? l.edClipUnmute() : l.edClipMute(),
                         .action = [&c, i, muted] { c.setClipVolume(i, muted ? 1.0 : 0.0); }});
            // The clip is selected before the tool opens, since setOpenTool rebuilds the page at
            // once and the speed panel should find the clip already selected.
            m.push_back({.label = l.menuSpeed(), .action = [&c, page, i] {
                             c.select(i);
                             page->setOpenTool(EditorTool::speed);
                         }});
        }
    } else {
        // Captured by the loop entry below, which sets the opposite of the state shown by its
        // check mark.
        const bool looping = WorkAreaSettings::loopWorkArea(p->settings());
        m.push_back({.label = l.menuAddText(), .hint = hint(A::addText), .action = [page] { page->setOpenTool(EditorTool::text); }});
        if (c.hasClipboard())
            m.push_back({.label = l.tbPaste(), .hint = hint(A::paste), .action = [&c, tMs] { c.pasteLayers(tMs); }});
        m.push_back({.label = l.edSelectAll(), .hint = hint(A::selectAll), .action = [&c] { c.selectAllLayers(); }});
        // Setting the flag does not redraw anything, so the host has to be asked for a rebuild as
        // well.
        m.push_back({.label = l.edFullscreen(), .hint = hint(A::fullscreen), .action = [page] {
                         page->view().fullScreen = true;
                         if (page->host().rebuild) page->host().rebuild();
                     }});
        m.push_back({.label = l.menuSplitHere(), .hint = hint(A::split), .action = [&c, t] { c.splitAt(t); }});
        if (p->timeline().hasGaps()) m.push_back({.label = l.edCloseGaps(), .action = [&c] { c.closeGaps(); }});
        m.push_back(EditorMenuEntry::separator());
        m.push_back({.label = l.waSetIn(), .hint = hint(A::markIn), .action = [&c, tMs] { c.setWorkAreaIn(tMs); }});
        m.push_back({.label = l.waSetOut(), .hint = hint(A::markOut), .action = [&c, tMs] { c.setWorkAreaOut(tMs); }});
        if (ProjectWorkArea::hasWorkArea(*p))
            m.push_back({.label = l.waWhole(), .hint = hint(A::clearInOut), .action = [&c] { c.clearWorkArea(); }});
        m.push_back({.label = l.waLoop(), .hint = hint(A::loopWorkArea), .mark = EditorMenuEntry::Mark::check,
                     .marked = looping, .action = [&c, looping] { c.setLoopWorkArea(!looping); }});
        m.push_back({.label = l.waMarker(), .hint = hint(A::marker), .action = [&c, tMs] { c.toggleMarker(tMs); }});
        if (!WorkAreaSettings::markers(p->settings()).empty())
            m.push_back({.label = l.waClearMarkers(), .action = [&c] { c.clearMarkers(); }});
        m.push_back(EditorMenuEntry::separator());
        // The list is a temporary that lives until the loop ends, so its entries can be moved out
        // instead of copied.
        for (auto& e : viewEntries()) m.push_back(std::move(e));
    }
    undoRedo(m);
    return m;
}

// The id "video" stands for the main timeline of segments and is handled apart; other ids are
// looked up among the layer tracks. Both kinds end with the view entries, and this menu has no
// undo or redo.
EditorMenu EditorPageMenus::trackMenu(const std::string& trackId) {
    EditorMenu m;
    EditorController& c = page_.controller();
    const auto p = c.project();
    if (!c.state() || !p) return m;
    const L10n& l = L10n::of();
    if (trackId == "video") {
        const auto& segs = p->timeline().segments();
        // Gaps are passed over as if muted, so volumes 0, gap, 0 offer unmute and 0, gap, 0.5
        // offer mute. The empty test is needed because all_of is true for an empty list.
        const bool allMuted = !segs.empty() && std::all_of(segs.begin(), segs.end(), [](const SegmentPtr& s) {
            return s->isGap() || s->volume() == 0;
        });
        m.push_back({.label = allMuted ? l.edUnmuteTrack() : l.edMuteTrack(), .enabled = !segs.empty(),
                     .action = [&c, allMuted] {
                         // The project is read again when the entry runs, as it may have changed
                         // or gone since the menu was built.
                         const auto proj = c.project();
                         if (!proj) return;
                         // One checkpoint, then history-free steps: one undo step, the last clip selected.
                         c.checkpoint();
                         // The copy collects the changes: each pass adds one clip's volume to it
                         // and commits the whole timeline, so earlier clips keep their new volume.
                         // Taking the project afresh from the controller for each commit builds on
                         // the previous one.
                         Timeline tl = proj->timeline();
                         for (std::size_t i = 0; i < tl.size(); ++i) {
                             if (tl[i]->isGap()) continue;
                             tl = tl.setVolume(std::int64_t(i), allMuted ? 1.0 : 0.0);
                             c.commit(c.project()->copyWith({.timeline = tl}),
                                      {.history = false, .select = std::int64_t(i)});
                         }
                     }});
        if (p->timeline().hasGaps()) m.push_back({.label = l.edCloseGaps(), .action = [&c] { c.closeGaps(); }});
        m.push_back({.label = l.cgTrackColor(), .action = [this] {
                         if (hooks_.trackGrade) hooks_.trackGrade("video");
                     }});
    } else {
        // Tracks are taken from the layout worked out from both the stored tracks and the layers,
        // which also supplies the order used for the rank below.
        const TrackLayout layout = TrackLayout::of(p->tracks(), p->layers());
        const TrackSpecPtr track = layout.byId(trackId);
        const LayerList& layers = layout.layersOf(trackId);
        // An id without a track reads as unlocked, shown, unmuted and not solo, and it counts as
        // visual below.
        const bool locked = track && track->locked, hidden = track && track->hidden, muted = track && track->muted,
                   solo = track && track->solo;
        const bool audio = track && track->isAudio();
        // Rank 0 is the front. Of three tracks, rank 0 can only go back, rank 2 only forward and
        // rank 1 both ways. A negative rank disables both moves.
        const int rank = layout.rankOf(trackId);
        const int count = int(layout.tracks().size());
        // Selecting the track leaves its locked layers out.
        std::vector<std::string> free;
        for (const auto& ly : layers)
            if (!ly->locked()) free.push_back(ly->id());
        const std::string name = track && track->name ? *track->name : std::string();
        m.push_back({.label = l.edSelectTrack(), .enabled = !layers.empty(), .action = [&c, free] { c.selectLayers(free); }});
        m.push_back({.label = l.edRenameTrack(), .action = [this, trackId, name] {
                         if (hooks_.renameTrack) hooks_.renameTrack(trackId, name);
                     }});
        m.push_back({.label = locked ? l.edUnlockTrack() : l.edLockTrack(),
                     .action = [&c, trackId, locked] { c.setTrackState(trackId, {.locked = !locked}); }});
        // An audio track is silenced where a visual one is hidden, so just one of the two entries
        // appears.
        if (audio)
            m.push_back({.label = muted ? l.edUnmuteTrack() : l.edMuteTrack(),
                         .action = [&c, trackId, muted] { c.setTrackState(trackId, {.muted = !muted}); }});
        else
            m.push_back({.label = hidden ? l.edShowTrack() : l.edHideTrack(),
                         .action = [&c, trackId, hidden] { c.setTrackState(trackId, {.hidden = !hidden}); }});
        m.push_back({.label = l.edSoloTrack(), .mark = EditorMenuEntry::Mark::check, .marked = solo,
                     .action = [&c, trackId, solo] { c.setTrackState(trackId, {.solo = !solo}); }});
        if (!audio)
            m.push_back({.label = l.cgTrackColor(), .action = [this, trackId] {
                             if (hooks_.trackGrade) hooks_.trackGrade(trackId);
                         }});
        m.push_back(EditorMenuEntry::separator());
        m.push_back({.label = l.menuBringForward(), .enabled = rank > 0,
                     .action = [&c, trackId, rank] { c.moveTrack(trackId, rank - 1); }});
        m.push_back({.label = l.menuSendBackward(), .enabled = rank >= 0 && rank < count - 1,
                     .action = [&c, trackId, rank] { c.moveTrack(trackId, rank + 1); }});
        // The new track is of the same kind as the one clicked.
        m.push_back({.label = l.addTrack(), .action = [&c, audio] { (void)c.addTrack(audio ? "audio" : "visual"); }});
        // Removal is offered only for an empty track that is not built in, so this entry can
        // neither take layers with it nor remove a default track.
        const auto& builtIn = TrackSpec::kDefaultIds;
        if (layers.empty() && std::find(builtIn.begin(), builtIn.end(), trackId) == builtIn.end())
            m.push_back({.label = l.edRemoveTrack(), .destructive = true, .action = [&c, trackId] { c.removeTrack(trackId); }});
    }
    m.push_back(EditorMenuEntry::separator());
    for (auto& e : viewEntries()) m.push_back(std::move(e));
    return m;
}

}  // namespace tessaro
