// Lanes of the overlay layers: add, move, rename, switch, remove, grade, and
// moving layers between them. The first lane operation stores the implicit
// lanes, and lane order decides the paint order of text and image layers.
#include "features/editor/application/clock_ids.h"
#include "features/editor/application/editor_controller.h"
#include "model/grade_resolver.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include <QString>

namespace tessaro {

namespace {

// The layers that get their paint order from the lanes and that a lane-wide grade reaches.
bool isPictureOrText(const Layer& l) { return l.asText() || l.asImage(); }

}  // namespace

// Stores the lanes that TrackLayout works out, together with the lane id of each layer it can
// place. Edits of the lane list start from this, because a lane that exists only in the computed
// layout has no stored entry to move, rename or change.
ProjectPtr EditorController::withExplicitTracks(const ProjectPtr& p) const {
    const TrackLayout layout = TrackLayout::of(p->tracks(), p->layers());
    LayerList layers = p->layers();
    bool changed = false;
    for (auto& l : layers) {
        const auto track = l->trackId();
        // A stored id that names no lane in the layout counts as none, and the layer is given the
        // lane the layout puts it in.
        if (track && layout.byId(*track)) continue;
        TrackSpecPtr lane = layout.trackOf(*l);
        if (!lane) continue;
        l = l->withMeta({.track = lane->id});
        changed = true;
    }
    Project::Patch patch{.tracks = layout.tracks()};
    if (changed) patch.layers = std::move(layers);
    return p->copyWith(patch);
}

// Renumbers text and image layers from 1 upwards, beginning with the last lane, so the first lane
// paints on top. With lanes A, B where B holds z 5 and 9 and A holds one layer, B's become 1 and 2
// and A's becomes 3. It has to run after a change to lane order or membership; when no z differs,
// the same project comes back.
ProjectPtr EditorController::withZFromTracks(const ProjectPtr& p) const {
    const TrackLayout layout = TrackLayout::of(p->tracks(), p->layers());
    // (layer node, new z), looked up by node: one allocation for the whole project.
    std::vector<std::pair<const Layer*, std::int64_t>> newZ;
    newZ.reserve(p->layers().size());
    std::int64_t z = 1;
    const TrackSpecList& lanes = layout.tracks();
    for (auto it = lanes.rbegin(); it != lanes.rend(); ++it) {
        const TrackSpec& lane = **it;
        if (lane.kind == "audio" || lane.kind == "effect") continue;
        LayerList own;
        for (const auto& l : layout.layersOf(lane.id)) {
            if (isPictureOrText(*l)) own.push_back(l);
        }
        // Equal z keep their project order.
        std::stable_sort(own.begin(), own.end(), [](const LayerPtr& a, const LayerPtr& b) { return a->z() < b->z(); });
        for (const auto& l : own) newZ.emplace_back(l.get(), z++);
    }
    // Sorted by address so that the loop below can find each layer by binary search. The addresses
    // stay valid because p holds the layers throughout.
    std::sort(newZ.begin(), newZ.end());
    LayerList layers = p->layers();
    bool changed = false;
    for (auto& l : layers) {
        // INT64_MIN sorts before any z, so the search lands on this layer's own entry if there is
        // one. Layers without an entry, such as audio, keep their z.
        auto f = std::lower_bound(newZ.begin(), newZ.end(), std::pair<const Layer*, std::int64_t>(l.get(), INT64_MIN));
        if (f == newZ.end() || f->first != l.get() || f->second == l->z()) continue;
        l = l->withZ(f->second);
        changed = true;
    }
    if (!changed) return p;
    return p->copyWith({.layers = std::move(layers)});
}

std::string EditorController::addTrack(const std::string& kind, std::optional<std::int64_t> at) {
    const std::string id = newTrackId();
    // Without a project the id is still returned, but no lane is made for it.
    if (!state()) return id;
    ProjectPtr p = withExplicitTracks(state()->project());
    TrackSpecList lanes = p->tracks();
    auto lane = std::make_shared<const TrackSpec>(TrackSpec{.id = id, .kind = kind});
    std::size_t pos;
    if (at) {
        // A position beyond the list is pulled to its end: 9 with three lanes gives 3.
        pos = std::size_t(std::clamp<std::int64_t>(*at, 0, std::int64_t(lanes.size())));
    } else {
        // Audio lanes go to the bottom, all others to the top.
        pos = kind == "audio" ? lanes.size() : 0;
    }
    lanes.insert(lanes.begin() + std::ptrdiff_t(pos), lane);
    p = withZFromTracks(p->copyWith({.tracks = std::move(lanes)}));
    commit(p);
    return id;
}

// The index counts in the list without the moved lane. Audio lanes stay below the others: in V1,
// V2, A1, A2, moving V1 to 3 leaves V2, A1, A2, where the first audio lane is at 1, so the target
// becomes 1 and the result is V2, V1, A1, A2.
void EditorController::moveTrack(const std::string& id, std::int64_t index) {
    if (!state()) return;
    ProjectPtr p = withExplicitTracks(state()->project());
    TrackSpecList lanes = p->tracks();
    auto found = std::find_if(lanes.begin(), lanes.end(), [&](const TrackSpecPtr& t) { return t->id == id; });
    if (found == lanes.end()) return;
    // Keeps the lane before erase makes the iterator invalid.
    TrackSpecPtr lane = *found;
    lanes.erase(found);
    std::int64_t target = std::clamp<std::int64_t>(index, 0, std::int64_t(lanes.size()));
    // Searched after the erase, so that the position and the target count in the same list.
    auto firstAudio = std::find_if(lanes.begin(), lanes.end(), [](const TrackSpecPtr& t) { return t->isAudio(); });
    if (firstAudio != lanes.end()) {
        const std::int64_t a = firstAudio - lanes.begin();
        if (!lane->isAudio() && target > a) target = a;
        if (lane->isAudio() && target < a) target = a;
    }
    lanes.insert(lanes.begin() + target, lane);
    commit(withZFromTracks(p->copyWith({.tracks = std::move(lanes)})));
}

namespace {

// The lanes with the one of `id` replaced by fn's answer.
TrackSpecList lanesWithLane(const TrackSpecList& lanes, const std::string& id,
                       const std::function<TrackSpec(TrackSpec)>& fn) {
    TrackSpecList out = lanes;
    for (auto& t : out) {
        // Lanes are shared and constant, so the changed one is replaced by a new object and the
        // others are reused. An unknown id changes nothing.
        if (t->id == id) t = std::make_shared<const TrackSpec>(fn(*t));
    }
    return out;
}

}  // namespace

void EditorController::setTrackState(const std::string& id, const TrackStatePatch& patch) {
    if (!state()) return;
    ProjectPtr p = withExplicitTracks(state()->project());
    TrackSpecList lanes = lanesWithLane(p->tracks(), id, [&](TrackSpec t) {
        // Only the switches set in the patch are written; the rest keep their state. Lane order
        // stays the same, so no new z values are needed.
        if (patch.hidden) t.hidden = *patch.hidden;
        if (patch.locked) t.locked = *patch.locked;
        if (patch.muted) t.muted = *patch.muted;
        if (patch.solo) t.solo = *patch.solo;
        return t;
    });
    commit(p->copyWith({.tracks = std::move(lanes)}));
}

void EditorController::renameTrack(const std::string& id, const std::string& name) {
    if (!state()) return;
    ProjectPtr p = withExplicitTracks(state()->project());
    const std::string trimmed = QString::fromStdString(name).trimmed().toStdString();
    TrackSpecList lanes = lanesWithLane(p->tracks(), id, [&](TrackSpec t) {
        if (trimmed.empty()) {
            // A blank name removes the stored one instead of saving an empty text.
            t.name.reset();
        } else {
            t.name = trimmed;
        }
        return t;
    });
    commit(p->copyWith({.tracks = std::move(lanes)}));
}

// Deletes the lane but not its layers: they lose their lane id, and the layout places them anew
// the next time it is worked out.
void EditorController::removeTrack(const std::string& id) {
    if (!state()) return;
    ProjectPtr p = withExplicitTracks(state()->project());
    TrackSpecList lanes;
    for (const auto& t : p->tracks()) {
        if (t->id != id) lanes.push_back(t);
    }
    LayerList layers = p->layers();
    for (auto& l : layers) {
        auto e = l->extra().find("track");
        // The type is checked before the read, since the extra data is JSON and the value need not
        // be a string.
        if (e != l->extra().end() && e->is_string() && e->get<std::string>() == id) l = l->withMeta({.clearTrack = true});
    }
    commit(p->copyWith({.layers = std::move(layers), .tracks = std::move(lanes)}));
}

void EditorController::setTrackGrade(const std::string& id, const ColorGrade& grade, bool history) {
    if (!state()) return;
    // The main track is not one of the overlay lanes; its grade lives in the project's extra data,
    // so the lanes need not be stored first.
    if (id == "video") {
        const ProjectPtr& cur = state()->project();
        commit(cur->withExtra(withMainTrackGrade(cur->extra(), grade)), {.history = history});
        return;
    }
    ProjectPtr p = withExplicitTracks(state()->project());
    TrackSpecList lanes = lanesWithLane(p->tracks(), id, [&](TrackSpec t) {
        // A neutral grade is stored as no grade at all.
        if (grade.isNeutral()) {
            t.grade.reset();
        } else {
            t.grade = grade;
        }
        return t;
    });
    commit(p->copyWith({.tracks = std::move(lanes)}), {.history = history});
}

void EditorController::setLayerTrack(const std::vector<std::string>& layerIds, const std::string& laneId) {
    if (!state()) return;
    ProjectPtr p = withExplicitTracks(state()->project());
    // An empty lane id moves no layer, but the lanes are still stored and the z values renumbered.
    if (!laneId.empty()) {
        LayerList layers = p->layers();
        for (auto& l : layers) {
            if (std::find(layerIds.begin(), layerIds.end(), l->id()) != layerIds.end())
                l = l->withMeta({.track = laneId});
        }
        p = p->copyWith({.layers = std::move(layers)});
    }
    commit(withZFromTracks(p));
}

// Writes the grade into each text and image layer on the lane of the given layer and leaves the
// lane's own grade alone, unlike setTrackGrade. A layer without a lane is handled by itself.
void EditorController::applyGradeToTrackLayers(const std::string& layerId, const std::optional<ColorGrade>& grade) {
    if (!state()) return;
    const ProjectPtr& p = state()->project();
    LayerPtr layer = p->layer(layerId);
    if (!layer) return;
    const TrackLayout layout = TrackLayout::of(p->tracks(), p->layers());
    LayerList members{layer};
    if (TrackSpecPtr lane = layout.trackOf(*layer)) members = layout.layersOf(lane->id);
    std::vector<std::string> ids;
    for (const auto& l : members) {
        if (isPictureOrText(*l)) ids.push_back(l->id());
    }
    if (ids.empty()) return;
    // One call for the whole group, so that the layers change together.
    updateLayers(ids, [&](const LayerPtr& l) { return l->withGrade(grade); });
}

void EditorController::setLayerGrade(const std::string& layerId, const std::optional<ColorGrade>& grade, bool history) {
    updateLayer(layerId, [&](const LayerPtr& l) { return l->withGrade(grade); }, history);
}

}  // namespace tessaro
