/*
 * Places overlay layers on lanes and answers from the result which layers are active, which are
 * locked and how the lanes are ordered. TrackLayout::of does the placing once and fills a lane
 * list and a map from lane id to layers; the other layout methods only read these two, so a layout
 * must be built again when tracks or layers change. Layers that name no explicit lane fall back on
 * TrackSpec::defaultIdOf. Implicit lanes exist only in the layout, as the given track list stays
 * untouched.
 */
#include "model/lanes.h"

#include <algorithm>

namespace tessaro {

std::optional<TrackSpec> TrackSpec::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    const Json* id = json::find(value, "id");
    if (!id || !id->is_string()) return std::nullopt;
    TrackSpec t;
    t.id = id->get<std::string>();
    const std::string kind = json::tolerantString(value, "kind", "");
    // An unknown or missing kind becomes "visual" and does not reject the lane.
    t.kind = kind == "audio" || kind == "effect" ? kind : "visual";
    t.name = json::readOptString(value, "name");
    t.locked = json::isTrue(value, "locked");
    t.hidden = json::isTrue(value, "hidden");
    t.solo = json::isTrue(value, "solo");
    t.muted = json::isTrue(value, "muted");
    if (const Json* g = json::find(value, "grade")) t.grade = ColorGrade::fromJson(*g);
    return t;
}

Json TrackSpec::toJson() const {
    Json o = Json::object();
    o["id"] = id;
    o["kind"] = kind;
    if (name) o["name"] = *name;
    if (locked) o["locked"] = true;
    if (hidden) o["hidden"] = true;
    if (solo) o["solo"] = true;
    if (muted) o["muted"] = true;
    // A neutral grade is left out, so it reads back as no grade at all.
    if (grade && !grade->isNeutral()) o["grade"] = grade->toJson();
    return o;
}

// Each id returned here must be in kDefaultIds: TrackLayout::of walks only that list, and layers
// waiting under another id would be lost.
std::string TrackSpec::defaultIdOf(const Layer& layer) {
    switch (layer.kind()) {
        case LayerKind::text: return "text";
        case LayerKind::image: return "image";
        case LayerKind::audio: {
            const std::string& role = layer.asAudio()->role();
            if (role == "voice" || role == "music") return role;
            return "sfx";
        }
        case LayerKind::effect:
        case LayerKind::unknown: break;
    }
    return "effect";
}

std::string TrackSpec::implicitKindOf(std::string_view defaultId) {
    if (defaultId == "effect") return "effect";
    if (defaultId == "voice" || defaultId == "music" || defaultId == "sfx") return "audio";
    return "visual";
}

TrackLayout TrackLayout::of(const TrackSpecList& tracks, const LayerList& layers) {
    TrackLayout l;
    l.tracks_ = tracks;
    // Every explicit lane gets an entry even without layers; the lookup below uses these entries
    // to tell whether a layer's lane exists.
    for (const auto& t : tracks) l.byTrack_.try_emplace(t->id);

    std::map<std::string, LayerList> pending;
    for (const LayerPtr& layer : layers) {
        const auto track = layer->trackId();
        if (track) {
            if (auto it = l.byTrack_.find(*track); it != l.byTrack_.end()) {
                it->second.push_back(layer);
                continue;
            }
        }
        pending[TrackSpec::defaultIdOf(*layer)].push_back(layer);
    }

    // Walking the fixed id list, not the map, gives implicit lanes their set order instead of an
    // alphabetical one. Default ids without waiting layers get no lane.
    for (std::string_view idView : TrackSpec::kDefaultIds) {
        const std::string id(idView);
        auto p = pending.find(id);
        if (p == pending.end() || p->second.empty()) continue;
        // An explicit lane that uses a default id takes the waiting layers itself, so no second
        // lane with that id is added.
        const bool explicitLane = std::any_of(tracks.begin(), tracks.end(), [&](const auto& t) { return t->id == id; });
        if (explicitLane) {
            auto& entry = l.byTrack_[id];
            entry.insert(entry.end(), p->second.begin(), p->second.end());
            continue;
        }
        auto lane = std::make_shared<const TrackSpec>(TrackSpec{.id = id, .kind = TrackSpec::implicitKindOf(id)});
        if (lane->isAudio()) {
            l.tracks_.push_back(lane);
        } else {
            // Each lane goes directly before the first audio lane, hence after those inserted
            // earlier. Explicit lanes V (visual) and A (audio) with waiting text, image and music
            // layers give V, text, image, A, music. Without an audio lane, find_if returns the end
            // and the lane is appended.
            auto firstAudio = std::find_if(l.tracks_.begin(), l.tracks_.end(), [](const auto& t) { return t->isAudio(); });
            l.tracks_.insert(firstAudio, lane);
        }
        l.byTrack_[id] = std::move(p->second);
    }
    return l;
}

const LayerList& TrackLayout::layersOf(const std::string& id) const {
    // A static empty list gives unknown ids something valid to refer to; other results refer into
    // this layout and must not outlive it.
    static const LayerList empty;
    auto it = byTrack_.find(id);
    return it == byTrack_.end() ? empty : it->second;
}

TrackSpecPtr TrackLayout::byId(std::string_view id) const {
    for (const auto& t : tracks_) {
        if (t->id == id) return t;
    }
    return nullptr;
}

// Returns null when neither the named lane nor the default one exists, as can happen for a layer
// the layout was not built with. isActive and isLocked both handle that case.
TrackSpecPtr TrackLayout::trackOf(const Layer& layer) const {
    if (const auto track = layer.trackId()) {
        if (auto t = byId(*track)) return t;
    }
    return byId(TrackSpec::defaultIdOf(layer));
}

int TrackLayout::rankOf(std::string_view id) const {
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        if (tracks_[i]->id == id) return int(i);
    }
    return -1;
}

// Hidden and muted are tested before solo, so solo cannot bring back a hidden lane.
bool TrackLayout::isActive(const Layer& layer) const {
    const TrackSpecPtr lane = trackOf(layer);
    if (!lane) return !layer.hidden();
    if (layer.hidden() || lane->hidden) return false;
    if (lane->isAudio() && lane->muted) return false;
    const bool audioClass = lane->isAudio();
    // Solo works separately for audio and non-audio lanes: soloing "music" silences "sfx" but
    // leaves "text" active.
    const bool anySolo =
        std::any_of(tracks_.begin(), tracks_.end(), [&](const auto& t) { return t->solo && t->isAudio() == audioClass; });
    return anySolo ? lane->solo : true;
}

bool TrackLayout::isLocked(const Layer& layer) const {
    if (layer.locked()) return true;
    const TrackSpecPtr lane = trackOf(layer);
    return lane && lane->locked;
}

// Lanes without layers are kept, so positions in the result match those in tracks_.
std::vector<LaneLayers> TrackLayout::laneLayers() const {
    std::vector<LaneLayers> out;
    out.reserve(tracks_.size());
    for (const auto& t : tracks_) {
        LaneLayers lane{.grade = t->grade, .layerIds = {}};
        for (const auto& l : layersOf(t->id)) lane.layerIds.push_back(l->id());
        out.push_back(std::move(lane));
    }
    return out;
}

}  // namespace tessaro
