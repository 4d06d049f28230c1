/*
 * Answers the timeline view's lookups and turns its callbacks into calls on the editor controller,
 * the player and the page's view state. timelineWiring() fills a table of lambdas that point back
 * at the model or its controller, so the table must not be used once they are gone. The lookups
 * fetch the current project at call time and fall back to an empty or default answer without one.
 * The selected transition lives in the view state, apart from the controller's segment selection,
 * and the selection methods here coordinate the two.
 */
#include "features/editor/application/editor_page_timeline.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/app_log.h"
#include "core/ui/haptics.h"
#include "features/editor/application/editor_media.h"
#include "features/editor/application/editor_page_model.h"
#include "core/prefs/prefs_controller.h"
#include "l10n/l10n.h"

namespace tessaro {

namespace editor_page_timeline_impl {
namespace {

// The pointer is borrowed from the project's source list, so it is good only while the project is
// held; callers must handle null for an unknown id.
const MediaSource* findSource(const Project& p, const std::string& id) {
    for (const auto& s : p.sources())
        if (s->id == id) return s.get();
    return nullptr;
}

QString fixedLabel(const std::string& key) {
    const L10n& t = L10n::of();
    // The table holds member function pointers rather than texts, so it can be built once while
    // the wording is still read from the current L10n on each call.
    static const std::map<std::string, const QString& (L10n::*)() const> table = {
        {"video", &L10n::trackVideo},
        {"text", &L10n::trackText},
        {"image", &L10n::trackImage},
        {"effect", &L10n::trackEffect},
        {"voice", &L10n::trackVoice},
        {"music", &L10n::trackMusic},
        {"sfx", &L10n::trackSfx},
        {"subs", &L10n::toolCaptions},
        {"gap", &L10n::trackGap},
        {"track", &L10n::trackGeneric},
        {"tracks", &L10n::tracksTitle},
        {"addTrack", &L10n::addTrack},
        {"lockTrack", &L10n::edLockTrackShort},
        {"hideTrack", &L10n::edHideTrackShort},
        {"muteTrack", &L10n::edMuteTrackShort},
        {"soloTrack", &L10n::edSoloTrack},
        {"empty", &L10n::mlEmptyTrack},
        {"dropVideo", &L10n::edDropVideo},
        {"dropLayers", &L10n::edDropLayers},
        {"dropTrack", &L10n::edDropTrack},
        {"dropTransition", &L10n::edDropTransition},
        {"dropOnClip", &L10n::edDropOnClip},
        {"dropTextDefault", &L10n::edDropTextDefault},
        {"dropSoundDefault", &L10n::edDropSoundDefault},
        {"dropNewTrack:visual", &L10n::edDropNewTextTrack},
        {"dropNewTrack:audio", &L10n::edDropNewSoundTrack},
        {"dropNewTrack:effect", &L10n::edDropNewEffectTrack},
        {"dropNeedJunction", &L10n::edDropNeedJunction},
        {"dropNeedClip", &L10n::edDropNeedClip},
        {"dropNeedTextTrack", &L10n::edDropNeedTextTrack},
        {"dropNeedSoundTrack", &L10n::edDropNeedSoundTrack},
    };
    const auto it = table.find(key);
    // An unknown key gives an empty string, not an error.
    return it == table.end() ? QString() : (t.*(it->second))();
}

}  // namespace
}  // namespace editor_page_timeline_impl

using namespace editor_page_timeline_impl;

double editorSourceAspect(const Project& project, const std::string& sourceId) {
    const MediaSource* s = findSource(project, sourceId);
    if (!s || s->width <= 0 || s->height <= 0) return 16.0 / 9.0;
    // The remainder of a negative number is negative in C++, so 180 is added before the second
    // remainder. A rotation of -90 gives -90, then 90, and counts as turned; 180 gives 0, then
    // 180, then 0, and does not. A 1920x1080 source at -90 therefore answers 1080/1920 = 0.5625.
    const bool turned = ((s->rotation % 180) + 180) % 180 != 0;
    return turned ? double(s->height) / double(s->width) : double(s->width) / double(s->height);
}

std::string editorTimelineLabel(const Project& project, const std::string& key) {
    // For a "still:" key the answer is a flag rather than a text: "1" for a still, empty for other
    // sources and unknown ids.
    if (key.rfind("still:", 0) == 0) {
        const MediaSource* s = findSource(project, key.substr(6));
        return s && MediaSourceUi::isStill(*s) ? "1" : "";
    }
    if (key.rfind("clip:", 0) == 0) {
        const MediaSource* s = findSource(project, key.substr(5));
        if (!s) return "";
        // The name is given for stills, or for any clip once the project has several sources. With
        // a single video source the clips stay unlabelled, since they would all carry the same
        // name.
        return MediaSourceUi::isStill(*s) || project.sources().size() > 1 ? MediaSourceUi::displayName(*s) : "";
    }
    return fixedLabel(key).toStdString();
}

// Only a block's first word is compared, so a selected word in the middle of a block finds none.
// When several blocks open with an equal word, the earliest wins. Each block must hold at least
// one word, because front() is read without a check.
std::optional<std::size_t> editorCaptionBlockIndex(const EditorState& state, const Project& project,
                                                   const std::vector<CaptionLine>& blocks) {
    const auto sel = state.selectedCaption();
    if (!sel || *sel < 0 || std::size_t(*sel) >= project.captions().size()) return std::nullopt;
    const auto& word = project.captions()[std::size_t(*sel)];
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].words().front() == word) return i;
    return std::nullopt;
}

// ---- the page's timeline operations ----

bool EditorPageModel::hasTransition(std::size_t cut) const {
    // The local pointer keeps the project alive through the checks. The bounds test has to come
    // before the index, as a cut kept in the view state can outlast the segment it named.
    const auto p = project();
    return ctl_.state() && p && cut < p->timeline().size() && p->timeline()[cut]->transition().has_value();
}

void EditorPageModel::selectTransition(std::optional<std::size_t> cut) {
    if (cut != v_.selectedTransition) {
        v_.selectedTransition = cut;
        rebuild();
    }
    // With the transitions panel open, the segment at the cut is selected too, even when the cut
    // itself did not change. Clearing the transition leaves the segment selection alone.
    if (cut && v_.openTool == EditorTool::transitions) ctl_.select(std::int64_t(*cut));
}

// Unlike selectTransition(), this selects the segment whichever panel is open, then switches to
// the transitions panel.
void EditorPageModel::openTransition(std::size_t cut) {
    ctl_.select(std::int64_t(cut));
    v_.selectedTransition = cut;
    setOpenTool(EditorTool::transitions);
}

void EditorPageModel::removeTransition(std::size_t cut) {
    // Returning here keeps a cut without a transition from giving haptic feedback or reaching the
    // controller.
    if (!hasTransition(cut)) return;
    Haptics::medium();
    ctl_.setTransition(std::int64_t(cut), std::nullopt);
    v_.selectedTransition.reset();
    rebuild();
}

// Focus moves to the editor only when a segment is picked, not when the selection is cleared.
// Either way the selected transition is dropped first, so a segment and a transition are not left
// selected together.
void EditorPageModel::selectSegment(std::optional<std::size_t> index) {
    if (index && host_.focusEditor) host_.focusEditor();
    if (v_.selectedTransition) {
        v_.selectedTransition.reset();
        rebuild();
    }
    ctl_.select(index ? std::optional<std::int64_t>(std::int64_t(*index)) : std::nullopt);
}

void EditorPageModel::setRowH(double height) {
    const std::int64_t h = std::clamp<std::int64_t>(std::llround(height), 14, 44);
    // Comparing after rounding saves writes during a drag: 20.1 and 20.4 both become 20, so the
    // second stores nothing. A height of 50 is stored as 44.
    if (h != readPref(container_, prefs::editorRowH)) setPref(container_, prefs::editorRowH, h);
}

EditorTimelineWiring EditorPageModel::timelineWiring() {
    EditorTimelineWiring w;
    // Lambdas capturing c by reference bind to the controller itself, not to this local name, so
    // they stay valid after the return for as long as the controller lives.
    EditorController& c = ctl_;
    w.onSelectCaption = [this](std::optional<std::size_t> b) { selectCaption(b); };
    w.onRetimeCaption = [this](std::size_t b, std::int64_t s, std::int64_t e) { retimeCaption(b, s, e); };
    w.onCaptionCheckpoint = [&c] { c.checkpoint(); };
    w.onCaptionText = [this](std::size_t b, const std::string& text) {
        // A block index beyond the current caption blocks is ignored.
        if (b < v_.captionBlocks.size()) ctl_.setCaptionBlockText(v_.captionBlocks[b], text);
    };
    w.onMoveSegment = [&c](std::size_t i, Micros at) { c.moveSegmentTo(std::int64_t(i), at); };
    w.onRenameTrack = [&c](const std::string& id, const std::string& name) { c.renameTrack(id, name); };
    w.onTrackState = [&c](const std::string& id, const TrackStatePatch& p) { c.setTrackState(id, p); };
    w.onMoveTrack = [&c](const std::string& id, std::int64_t at) { c.moveTrack(id, at); };
    w.onAddTrack = [&c](const std::string& kind) { return c.addTrack(kind); };
    w.onSelectLayers = [&c](const std::vector<std::string>& ids) { c.selectLayers(ids); };
    w.onTrackMenu = [this](QPointF at, const std::string& id) {
        if (trackMenu) trackMenu(at, id);
    };
    w.onRowHeight = [this](double h) { setRowH(h); };
    w.onAddTransition = [this](std::size_t i) {
        ctl_.select(std::int64_t(i));
        setOpenTool(EditorTool::transitions);
    };
    w.onLibraryDrop = [this](const LibraryDrag& d, const LibraryDropTarget& t) { (void)dropLibrary(d, t); };
    w.onSelectTransition = [this](std::optional<std::size_t> cut) { selectTransition(cut); };
    w.onOpenTransition = [this](std::size_t cut) { openTransition(cut); };
    w.onTransitionDuration = [this](std::size_t cut, std::int64_t ms) {
        const auto p = project();
        if (!p || cut >= p->timeline().size()) return;
        // Only an existing transition is resized, so a drag cannot create one; copyWith(ms)
        // changes the duration, and false keeps the step out of the history.
        if (auto tr = p->timeline()[cut]->transition()) ctl_.setTransition(std::int64_t(cut), tr->copyWith(ms), false);
    };
    w.onTransitionCheckpoint = [&c] { c.checkpoint(); };
    w.onTransitionMenu = [this](QPointF at, std::size_t cut) {
        if (transitionMenu) transitionMenu(at, cut);
    };
    w.onImport = [this] {
        // The media panel opens even when no file picker is set.
        setOpenTool(EditorTool::media);
        if (!pickMediaFiles) return;
        auto alive = alive_;
        auto pick = pickMediaFiles;
        // The coroutine lambda captures nothing and takes its state as parameters. Parameters are
        // copied into the coroutine frame, whereas captures would vanish with the temporary lambda
        // at the first suspension.
        unawaited([](EditorPageModel* self, std::shared_ptr<bool> alive,
                     std::function<QCoro::Task<std::vector<std::string>>()> pick) -> QCoro::Task<> {
            auto paths = co_await pick();
            // The page may have gone while the picker was open, so the shared flag is tested
            // before self is touched. An empty pick ends here as well.
            if (!*alive || paths.empty()) co_return;
            co_await self->importAndInsert(std::move(paths));
        }(this, alive, pick));
    };
    w.onTrimSegment = [this](std::size_t i, Micros s, Micros e) {
        // The ripple preference is read on each trim, so a change applies from the next call
        // without rebuilding the wiring.
        ctl_.trimSegment(std::int64_t(i), s, e, readPref(container_, prefs::editorRipple));
    };
    w.onHoverTime = [](std::optional<Micros> t) {
        // The hover time goes to the shared PencilService; an empty time clears it.
        PencilService::instance().hoverTime =
            t ? std::optional<std::chrono::microseconds>(std::chrono::microseconds(*t)) : std::nullopt;
    };
    w.onToggleLayer = [&c](const std::string& id) { c.selectLayer(id, true); };
    w.onContextMenu = [this](QPointF at, std::optional<std::size_t> seg, std::optional<std::string> layer) {
        if (timelineMenu) timelineMenu(at, seg, layer);
    };
    w.onSelectLayer = [this](std::optional<std::string> id) { selectLayer(std::move(id)); };
    w.onLayerTiming = [&c](const std::string& id, std::int64_t s, std::int64_t e) {
        // This is the history-free step of a layer drag; onLayerCheckpoint supplies the undo
        // point.
        c.updateLayer(id, [s, e](const LayerPtr& l) { return trimmedLayer(l, s, e); }, false);
    };
    w.onTrimLayer = [&c](const std::string& id, std::int64_t s, std::int64_t e) { c.trimLayer(id, s, e); };
    w.onLayerCheckpoint = [&c] { c.checkpoint(); };
    w.onSeek = [this](Micros t) {
        // Shuttle and playback are halted before the seek, so the playhead rests at t instead of
        // running on from it.
        stopShuttle();
        if (player_.playing()) player_.pause();
        player_.seek(t);
    };
    w.onWorkAreaCheckpoint = [&c] { c.checkpoint(); };
    w.onWorkArea = [&c](std::int64_t in, std::int64_t out) { c.setWorkArea(in, out, false); };
    w.onCompositionMs = [&c](std::int64_t ms) { c.setCompositionMs(ms, false); };
    w.onClearWorkArea = [&c] { c.clearWorkArea(); };
    w.onToggleSegment = [&c](std::size_t i) { c.toggleSegment(std::int64_t(i)); };
    w.onSelectSegment = [this](std::optional<std::size_t> i) { selectSegment(i); };
    w.label = [this](const std::string& key) {
        const auto p = project();
        return p ? editorTimelineLabel(*p, key) : std::string();
    };
    w.sourcePath = [this](const std::string& id) -> std::optional<std::string> {
        if (auto p = project())
            for (const auto& s : p->sources())
                if (s->id == id) return s->path;
        return std::nullopt;
    };
    w.sourceDuration = [this](const std::string& id) -> std::optional<Micros> {
        if (auto p = project())
            for (const auto& s : p->sources())
                if (s->id == id) return s->duration;
        return std::nullopt;
    };
    w.sourceAspect = [this](const std::string& id) {
        const auto p = project();
        // Without a project this gives the same 16/9 that editorSourceAspect() uses for a missing
        // source.
        return p ? editorSourceAspect(*p, id) : 16.0 / 9.0;
    };
    return w;
}

}  // namespace tessaro
