// Project-wide settings of the open project: work area, loop, markers, fixed
// length, any other edit setting, brand kit, uploaded asset ids, automatic
// sound effects and AI edit operations.
#include "features/editor/domain/ai_ops.h"
#include "features/editor/domain/silence_detector.h"
#include "features/editor/application/editor_controller.h"
#include "model/work_area.h"
#include "features/sfx/domain/sfx_suggester.h"

#include <algorithm>
#include <cstdlib>

namespace tessaro {

namespace {

// The stored "wa" in its text form ("null" when absent): how an unchanged
// work area is told from a changed one.
std::string workAreaText(const EditSettings& s) {
    auto it = s.extra().find("wa");
    return it == s.extra().end() ? std::string("null") : it->dump();
}

}  // namespace

// Does nothing while the composition has no length. The stored form is compared before and after,
// so a call that ends in the same area makes no commit.
void EditorController::setWorkArea(std::int64_t in, std::int64_t out, bool history) {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    const std::int64_t c = ProjectWorkArea::compositionMs(*p);
    if (c <= 0) return;
    EditSettings next = WorkAreaSettings::withWorkArea(p->settings(), in, out, c);
    if (workAreaText(next) == workAreaText(p->settings())) return;
    commit(p->copyWith({.settings = std::move(next)}), {.history = history});
}

// An in point at or past the out point would turn the area inside out, so the out point then jumps
// to the end. With an area of 2000 to 5000 in a 10000 ms composition, 3000 gives 3000 to 5000 and
// 6000 gives 6000 to 10000.
void EditorController::setWorkAreaIn(std::int64_t ms) {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    const WorkArea w = ProjectWorkArea::workArea(*p);
    if (ms < w.out) {
        setWorkArea(ms, w.out);
    } else {
        setWorkArea(ms, ProjectWorkArea::compositionMs(*p));
    }
}

// The mirror case: from 2000 to 5000, an out point of 4000 gives 2000 to 4000, while 1000 lies
// before the in point and gives 0 to 1000.
void EditorController::setWorkAreaOut(std::int64_t ms) {
    if (!state()) return;
    const WorkArea w = ProjectWorkArea::workArea(*state()->project());
    if (w.in < ms) {
        setWorkArea(w.in, ms);
    } else {
        setWorkArea(0, ms);
    }
}

void EditorController::setLoopWorkArea(bool on) {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    commit(p->copyWith({.settings = WorkAreaSettings::withLoopWorkArea(p->settings(), on)}), {.history = false});
}

void EditorController::clearWorkArea() {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    // With no stored area there is nothing to clear, and returning here avoids an empty undo step.
    if (!p->settings().extra().contains("wa")) return;
    commit(p->copyWith({.settings = p->settings().withExtraKey("wa", Json())}));
}

void EditorController::toggleMarker(std::int64_t ms, std::int64_t tolMs) {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    std::vector<std::int64_t> markers = WorkAreaSettings::markers(p->settings());
    // The tolerance includes its bounds, and one call removes every marker within it. With markers
    // at 1000 and 1080 and a tolerance of 100, toggling at 1050 removes both; toggling at 2000
    // adds one.
    const auto near = [&](std::int64_t m) { return std::llabs(m - ms) <= tolMs; };
    if (std::any_of(markers.begin(), markers.end(), near)) {
        markers.erase(std::remove_if(markers.begin(), markers.end(), near), markers.end());
    } else {
        markers.push_back(ms);
    }
    commit(p->copyWith({.settings = WorkAreaSettings::withMarkers(p->settings(), std::move(markers))}));
}

void EditorController::clearMarkers() {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    commit(p->copyWith({.settings = p->settings().withExtraKey("markers", Json())}));
}

void EditorController::updateSettings(const std::function<EditSettings(const EditSettings&)>& fn, bool history) {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    commit(p->copyWith({.settings = fn(p->settings())}), {.history = history});
}

void EditorController::setCompositionMs(std::optional<std::int64_t> ms, bool history) {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    // Both reads come before the length changes: `current` has the resolved in and out points,
    // `raw` tells whether an area, and an out point in it, was really stored.
    const WorkArea current = ProjectWorkArea::workArea(*p);
    const auto raw = WorkAreaSettings::workAreaRaw(p->settings());
    if (ms) ms = std::clamp<std::int64_t>(*ms, kMinWorkAreaMs, 7'200'000);
    EditSettings next = WorkAreaSettings::withCompositionMs(p->settings(), ms);
    // Without a fixed length, the content decides how long the composition is.
    const std::int64_t length = ms ? *ms : ProjectWorkArea::contentMs(*p);
    // A stored area is fitted to the new length. An explicit out point is passed on, while an open
    // one follows the end: an area from 2000 with no out point becomes 2000 to 15000 when the
    // length is set to 15000.
    if (raw) {
        next = WorkAreaSettings::withWorkArea(next, current.in, raw->out ? current.out : length, length);
    }
    if (next.extra().dump() == p->settings().extra().dump()) return;
    commit(p->copyWith({.settings = std::move(next)}), {.history = history});
}

void EditorController::setBrand(const BrandSpec& brand) {
    if (!state()) return;
    commit(state()->project()->copyWith({.brand = brand}));
}

// An id that is missing from the map, or has no value there, leaves its source or layer untouched.
// The commit adds no undo step.
void EditorController::setAssets(const AssetMap& layerAssets, const AssetMap& sourceAssets) {
    if (!state() || (layerAssets.empty() && sourceAssets.empty())) return;
    const ProjectPtr& p = state()->project();
    MediaSourceList sources = p->sources();
    for (auto& s : sources) {
        auto it = sourceAssets.find(s->id);
        if (it != sourceAssets.end() && it->second) s = s->copyWith({.asset = *it->second});
    }
    LayerList layers = p->layers();
    for (auto& l : layers) {
        auto it = layerAssets.find(l->id());
        if (it == layerAssets.end() || !it->second) continue;
        // Going through JSON sets the asset the same way whatever the kind of layer; the list
        // entry is then replaced by the rebuilt layer.
        Json j = l->toJson();
        j["asset"] = *it->second;
        l = Layer::fromJson(j);
    }
    commit(p->copyWith({.layers = std::move(layers), .sources = std::move(sources)}), {.history = false});
}

void EditorController::setAutoSfx(bool on) {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    ProjectPtr next = p->copyWith({.settings = p->settings().copyWith({.autoSfx = on})});
    // The suggester sees the new flag already set, and a single commit carries both the flag and
    // its result, so one undo reverts them together.
    commit(SfxSuggester::apply(next));
}

// Rebuilds the track source by source, in the order of the source list. A source with a loudness
// envelope is planned afresh; one without keeps its present segments. Gaps are not carried over.
void EditorController::replanCuts(const CutSettings& cut, bool history) {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    std::vector<SegmentPtr> segments;
    for (const auto& src : p->sources()) {
        const LoudnessEnvelope* env = nullptr;
        if (services_.loudness) {
            auto it = services_.loudness->find(src->id);
            if (it != services_.loudness->end()) env = &it->second;
        }
        if (env) {
            auto planned = planSilenceCuts(env->windowMs, env->values, src->id, cut, src->duration);
            segments.insert(segments.end(), planned.begin(), planned.end());
            continue;
        }
        for (const auto& seg : p->timeline().segments()) {
            if (!seg->isGap() && seg->src() == src->id) segments.push_back(seg);
        }
    }
    if (cut.cutFillers) segments = cutFillerWords(segments, p->captions().list());
    // Segment indices no longer match the old track, so the selection is cleared.
    commit(p->copyWith({.settings = p->settings().copyWith({.cut = cut}), .timeline = Timeline(std::move(segments))}),
           {.history = history, .clearSelection = true});
}

bool EditorController::applyAiOps(const Json& ops) {
    if (!state()) return false;
    const ProjectPtr current = state()->project();
    // The qualifier is needed: inside this member the plain name would find the member itself.
    AiOpsResult r = tessaro::applyAiOps(current, ops);
    // The same pointer coming back means that no operation changed anything, so there is no commit
    // and the caller gets false.
    if (!r.project || r.project == current) return false;
    commit(SfxSuggester::apply(r.project));
    // Selected after the commit, because the touched layer may be one that the operations have
    // just created.
    if (r.lastTouched) selectLayer(*r.lastTouched);
    return true;
}

}  // namespace tessaro
