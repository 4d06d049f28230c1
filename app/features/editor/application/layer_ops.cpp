// Operations on the overlay layers of the open project.
#include "features/editor/application/editor_controller.h"

#include "features/sfx/domain/sfx_suggester.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <unordered_map>

#include <QString>

namespace tessaro {

namespace {

// Reads the wall clock, which can be set back, so a later call may return a smaller number.
std::uint64_t nowMicros() {
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// Shared by the whole process and starting at 0 on each run; atomic, so that concurrent callers
// draw different numbers.
std::atomic<std::uint64_t> gLayerCounter{0};

bool contains(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool isAudioOrEffect(const Layer& l) { return l.asAudio() || l.asEffect(); }

// The binding that ties an automatic sound effect to a text layer.
bool boundToText(const Layer& l, const std::vector<std::string>& ids) {
    // Only audio layers carry such a key. It is "text:" followed by the text layer's id, so
    // substr(5) skips the prefix: "text:lyr_a" is bound to "lyr_a".
    const auto* a = l.asAudio();
    if (!a || !a->autoKey()) return false;
    const std::string& key = *a->autoKey();
    return key.rfind("text:", 0) == 0 && contains(ids, key.substr(5));
}

// The group id sits in the layer's extra JSON; an entry that is not a string counts as no group.
std::optional<std::string> groupOf(const Layer& l) {
    auto g = l.extra().find("group");
    if (g == l.extra().end() || !g->is_string()) return std::nullopt;
    return g->get<std::string>();
}

std::int64_t roundedMs(const Json& map, const char* key, std::int64_t fallback) {
    auto it = map.find(key);
    if (it == map.end() || !it->is_number()) return fallback;
    return std::int64_t(std::llround(it->get<double>()));
}

std::string trimmedName(const std::string& s) {
    // Unicode white space around a name, as a user sees it.
    QString q = QString::fromStdString(s).trimmed();
    return q.toStdString();
}

}  // namespace

std::string toBase36(std::uint64_t v) {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // The loop below would leave the string empty for 0.
    if (v == 0) return "0";
    std::string out;
    while (v > 0) {
        // Digits come out lowest first, hence the reversal at the end: 71 gives 'z' (35), then
        // '1', and returns "1z".
        out.push_back(kDigits[v % 36]);
        v /= 36;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

std::string newLayerId() {
    // The counter tells apart ids made within the same microsecond, as happens when several layers
    // are pasted in one loop.
    const std::uint64_t n = gLayerCounter.fetch_add(1);
    return "lyr_" + toBase36(nowMicros()) + toBase36(n);
}

std::int64_t EditorController::nextZ() const {
    // Starting from 0 keeps the result at 1 or more, even when there are no layers or all have a
    // negative z. That matters because addLayer reads a z of 0 as not yet placed.
    std::int64_t top = 0;
    if (state()) {
        for (const auto& l : state()->project()->layers()) top = std::max(top, l->z());
    }
    return top + 1;
}

// Callers must have checked state() first. With sfx on, the suggester's result goes into the same
// commit as the layers, so one undo step covers both.
void EditorController::commitLayers(LayerList layers, bool history, bool sfx) {
    ProjectPtr p = state()->project()->copyWith({.layers = std::move(layers)});
    if (sfx) p = SfxSuggester::apply(p);
    commit(p, {.history = history});
}

void EditorController::addLayer(const LayerPtr& layer, AddLayerOptions o) {
    if (!state() || !layer) return;
    ProjectPtr p = state()->project();
    LayerPtr l = layer;
    // A z of 0 stands for "not placed yet" and is replaced with one above the topmost layer; audio
    // and effect layers keep theirs.
    if (l->z() == 0 && !isAudioOrEffect(*l)) l = l->withZ(nextZ());
    // A lane asked for by name while every lane is still implicit (a drop on the text lane of a
    // fresh project): store the lanes first, as any lane operation does, so the layer can sit
    // on a lane other than its kind's default.
    if (p->tracks().empty() && o.track && !l->extra().contains("track") && *o.track != TrackSpec::defaultIdOf(*l) &&
        TrackLayout::of(p->tracks(), p->layers()).byId(*o.track))
        p = withExplicitTracks(p);
    // A layer that already names a track keeps it. While lanes are implicit, nothing is stored on
    // the layer.
    if (!p->tracks().empty() && !l->extra().contains("track")) {
        TrackLayout layout = TrackLayout::of(p->tracks(), p->layers());
        const std::string wanted = o.track ? *o.track : TrackSpec::defaultIdOf(*l);
        TrackSpecPtr lane = layout.byId(wanted);
        // The wanted lane is not in the layout, so the first lane of a fitting kind is taken:
        // audio on audio, effects on effect, other layers on a lane that is neither. If none fits,
        // the layer is added without a track.
        if (!lane) {
            for (const auto& t : layout.tracks()) {
                bool fits = l->asAudio() ? t->kind == "audio"
                            : l->asEffect() ? t->kind == "effect"
                                            : (!t->isAudio() && t->kind != "effect");
                if (fits) {
                    lane = t;
                    break;
                }
            }
        }
        if (lane) l = l->withMeta({.track = lane->id});
    }
    LayerList layers = p->layers();
    layers.push_back(l);
    // The pointers differ only when explicit lanes were stored above. commitLayers starts from the
    // project in the state and would lose those lanes, so this branch commits p itself, lanes and
    // layer together.
    if (p != state()->project()) {
        ProjectPtr next = SfxSuggester::apply(p->copyWith({.layers = std::move(layers)}));
        commit(next, {.history = true});
    } else {
        commitLayers(std::move(layers), true, true);
    }
    if (o.select) selectLayer(l->id());
}

// Swaps the layer for what fn returns; a null result leaves it alone. The sound suggester runs
// only when start or end moved.
void EditorController::updateLayer(const std::string& id, const LayerFn& fn, bool history) {
    if (!state()) return;
    LayerList layers = state()->project()->layers();
    bool timingChanged = false;
    bool found = false, changed = false;
    for (auto& l : layers) {
        if (l->id() != id) continue;
        found = true;
        LayerPtr next = fn(l);
        if (!next) continue;
        // Has to be compared before l is overwritten at the end of the loop body.
        if (next->start() != l->start() || next->end() != l->end()) timingChanged = true;
        // Only an undo step needs the comparison; live gestures (history off) skip it.
        if (history && next != l && next->toJson() != l->toJson()) changed = true;
        l = std::move(next);
    }
    // An edit that leaves the layer as it was (a re-picked value, a field left unchanged) is
    // no undo step.
    if (history && found && !changed) return;
    commitLayers(std::move(layers), history, timingChanged);
}

// Changes many layers in one commit. Unlike updateLayer, it does not check whether anything
// changed and runs the sound suggester each time.
void EditorController::updateLayers(const std::vector<std::string>& ids, const LayerFn& fn, bool history) {
    if (!state() || ids.empty()) return;
    LayerList layers = state()->project()->layers();
    for (auto& l : layers) {
        if (!contains(ids, l->id())) continue;
        if (LayerPtr next = fn(l)) l = std::move(next);
    }
    commitLayers(std::move(layers), history, true);
}

// Removing a text layer also takes out the automatic sound effects bound to it, which would
// otherwise keep pointing at a layer that is gone.
void EditorController::removeLayer(const std::string& id) {
    if (!state()) return;
    const std::vector<std::string> ids{id};
    LayerList layers;
    for (const auto& l : state()->project()->layers()) {
        if (l->id() == id || boundToText(*l, ids)) continue;
        layers.push_back(l);
    }
    // Read ahead of the commit, so it tells what was selected when the removal was asked for.
    const bool wasPrimary = state()->selectedLayer() == id;
    commitLayers(std::move(layers), true, false);
    if (wasPrimary) setS(state()->copyWith({.clearLayer = true}));
}

void EditorController::removeLayers(const std::vector<std::string>& ids) {
    if (!state()) return;
    LayerList layers;
    for (const auto& l : state()->project()->layers()) {
        if (contains(ids, l->id()) || boundToText(*l, ids)) continue;
        layers.push_back(l);
    }
    commitLayers(std::move(layers), true, false);
    // The selection is cleared even if the selected layer was not among the ids.
    setS(state()->copyWith({.clearLayer = true}));
}

void EditorController::duplicateLayer(const std::string& id) {
    if (!state()) return;
    LayerPtr l = state()->project()->layer(id);
    if (!l) return;
    Json j = l->toJson();
    j["id"] = newLayerId();
    // The copy starts where the original ends and lasts as long: for 1000 to 3000, s is 3000 and e
    // is 2 * 3000 - 1000 = 5000.
    j["s"] = l->end();
    j["e"] = 2 * l->end() - l->start();
    LayerPtr copy = Layer::fromJson(j)->withZ(nextZ());
    addLayer(copy);
}

// Stores JSON snapshots in the order of ids, so later edits to the layers do not reach the
// clipboard. Unknown ids are skipped, and if none is found the earlier clipboard content stays.
void EditorController::copyLayers(const std::vector<std::string>& ids) {
    if (!state()) return;
    std::vector<Json> found;
    for (const auto& id : ids) {
        if (LayerPtr l = state()->project()->layer(id)) found.push_back(l->toJson());
    }
    if (!found.empty()) clipboard_ = std::move(found);
}

void EditorController::cutLayers(const std::vector<std::string>& ids) {
    if (!state()) return;
    // Copying has to come first, since it looks the layers up in the project that the removal then
    // empties of them.
    copyLayers(ids);
    removeLayers(ids);
}

// Places the earliest copied layer at the given time and keeps the gaps between the others. Starts
// of 2000 and 3500 pasted at 10000 become 10000 and 11500. The clipboard is left as it is, so it
// can be pasted again.
void EditorController::pasteLayers(std::int64_t at) {
    if (!state() || clipboard_.empty()) return;
    std::int64_t base = 0;
    bool first = true;
    for (const auto& m : clipboard_) {
        const std::int64_t s = roundedMs(m, "s", 0);
        // The first entry sets base directly; taking the minimum with the initial 0 would pin base
        // to 0 for ordinary starts.
        base = first ? s : std::min(base, s);
        first = false;
    }
    // Counted up locally, because nextZ() reads the state and the pasted layers are not in it
    // until the commit.
    std::int64_t z = nextZ();
    std::unordered_map<std::string, std::string> groups;
    LayerList layers = state()->project()->layers();
    std::vector<std::string> pasted;
    for (const auto& m : clipboard_) {
        const std::int64_t s = roundedMs(m, "s", 0);
        // An entry without a usable end gets a length of 2000 ms.
        const std::int64_t e = roundedMs(m, "e", s + 2000);
        Json j = m;
        j["id"] = newLayerId();
        j["s"] = at + s - base;
        j["e"] = at + e - base;
        auto g = j.find("group");
        if (g != j.end() && g->is_string()) {
            const std::string old = g->get<std::string>();
            auto it = groups.find(old);
            // Each old group maps to one new id, so copies from the same group stay together
            // without joining the originals.
            if (it == groups.end()) it = groups.emplace(old, "grp_" + newLayerId()).first;
            *g = it->second;
        }
        LayerPtr l = Layer::fromJson(j);
        if (!isAudioOrEffect(*l)) l = l->withZ(z++);
        pasted.push_back(l->id());
        layers.push_back(std::move(l));
    }
    commitLayers(std::move(layers), true, true);
    selectLayers(pasted);
}

// Swaps z with the layer that is step places away among text and image layers; those in between
// keep their z. A target beyond either end changes nothing.
void EditorController::moveLayerZ(const std::string& id, int step) {
    if (!state()) return;
    const LayerList& all = state()->project()->layers();
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i]->asText() || all[i]->asImage()) order.push_back(i);
    }
    // Holds indexes into the layer list, sorted by z. The stable sort leaves layers of equal z in
    // list order, so positions are well defined for ties.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return all[a]->z() < all[b]->z(); });
    auto at = std::find_if(order.begin(), order.end(), [&](std::size_t i) { return all[i]->id() == id; });
    if (at == order.end()) return;
    const std::int64_t pos = std::int64_t(at - order.begin()) + step;
    if (pos < 0 || pos >= std::int64_t(order.size())) return;
    const std::size_t li = *at;
    const std::size_t ni = order[std::size_t(pos)];
    const std::int64_t lz = all[li]->z();
    const std::int64_t nz = all[ni]->z();
    const std::int64_t sign = step > 0 ? 1 : step < 0 ? -1 : 0;
    LayerList layers = all;
    layers[li] = all[li]->withZ(nz);
    // Swapping two equal values would have no effect, so the neighbour is moved one further the
    // other way. With both at 5 and step 1, the moved layer stays at 5 and the neighbour drops to
    // 4.
    layers[ni] = all[ni]->withZ(lz == nz ? lz - sign : lz);
    commitLayers(std::move(layers), true, false);
}

std::optional<std::string> EditorController::group(const std::vector<std::string>& ids) {
    if (!state() || ids.size() < 2) return std::nullopt;
    const std::string gid = "grp_" + toBase36(nowMicros());
    // A layer that was in another group moves to the new one.
    updateLayers(ids, [&](const LayerPtr& l) { return l->withMeta({.group = gid}); });
    return gid;
}

// Dissolves each group touched by ids completely, so members that were not in ids are released as
// well.
void EditorController::ungroup(const std::vector<std::string>& ids) {
    if (!state()) return;
    std::vector<std::string> groups;
    for (const auto& id : ids) {
        LayerPtr l = state()->project()->layer(id);
        if (!l) continue;
        if (auto g = groupOf(*l); g && !contains(groups, *g)) groups.push_back(*g);
    }
    if (groups.empty()) return;
    std::vector<std::string> members;
    for (const auto& l : state()->project()->layers()) {
        if (auto g = groupOf(*l); g && contains(groups, *g)) members.push_back(l->id());
    }
    updateLayers(members, [&](const LayerPtr& l) {
        auto g = groupOf(*l);
        return g && contains(groups, *g) ? l->withMeta({.clearGroup = true}) : l;
    });
}

void EditorController::setHidden(const std::vector<std::string>& ids, bool flag) {
    // updateLayers handles the missing state and an empty id list, here and in setLocked.
    updateLayers(ids, [flag](const LayerPtr& l) { return l->withMeta({.hidden = flag}); });
}

void EditorController::setLocked(const std::vector<std::string>& ids, bool flag) {
    updateLayers(ids, [flag](const LayerPtr& l) { return l->withMeta({.locked = flag}); });
}

// A name of nothing but white space trims to empty, which removes the stored name instead of
// saving a blank one.
void EditorController::renameLayer(const std::string& id, const std::string& name) {
    const std::string n = trimmedName(name);
    updateLayer(id, [&](const LayerPtr& l) {
        return n.empty() ? l->withMeta({.clearName = true}) : l->withMeta({.name = n});
    });
}

void EditorController::splitLayerAt(const std::string& id, std::int64_t t) {
    if (!state()) return;
    LayerPtr l = state()->project()->layer(id);
    if (!l) return;
    // Both parts must be longer than 50 ms: a layer from 0 to 1000 can be split from 51 to 949.
    // This also rejects times outside the layer.
    if (!(l->start() + 50 < t && t < l->end() - 50)) return;
    const std::int64_t d = t - l->start();
    Json j = l->toJson();
    // The first part keeps the old id; the second needs its own.
    j["id"] = newLayerId();
    j["s"] = t;
    Json kf = Json::array();
    for (const auto& k : l->keyframes()) {
        // Keyframe times count from the layer's start. For a split 500 ms in, a keyframe at 800
        // moves to 300 in the second part, and one at 200 is left out of it.
        if (k.t < d) continue;
        kf.push_back(k.copyWith({.t = k.t - d}).toJson());
    }
    if (kf.empty()) {
        // j was copied from the whole layer, so without this the second part would keep the
        // original keyframes with their old times.
        j.erase("kf");
    } else {
        j["kf"] = kf;
    }
    // The second part must go on in the source where the first stops: a trim of 200 split 500 ms
    // in gives 700.
    if (const auto* a = l->asAudio()) j["trim"] = a->trimStart() + d;
    LayerPtr second = Layer::fromJson(j);
    LayerPtr firstPart = l->withTiming(t);
    LayerList layers;
    for (const auto& x : state()->project()->layers()) {
        // Putting the two parts side by side in the original's place keeps the list order of the
        // other layers.
        if (x == l) {
            layers.push_back(firstPart);
            layers.push_back(second);
        } else {
            layers.push_back(x);
        }
    }
    commitLayers(std::move(layers), true, false);
    selectLayer(second->id());
}

// Works out the layer for new bounds so that its content stays at the same project time when the
// start moves. It changes no state and returns a new layer.
LayerPtr trimmedLayer(const LayerPtr& layer, std::int64_t start, std::int64_t end) {
    LayerPtr out = layer->withTiming(end, start);
    const std::int64_t d = start - layer->start();
    // If only the end moved, the audio offset and the keyframes stay as they are.
    if (d == 0) return out;
    if (const auto* a = out->asAudio()) {
        // Moving the start earlier lowers the offset, but not below the source's beginning: 300
        // with d at -500 becomes 0.
        out = a->copyWith({.trimStart = std::max<std::int64_t>(a->trimStart() + d, 0)});
    }
    if (layer->keyframes().empty()) return out;
    KeyframeList kept;
    std::optional<Keyframe> lastBefore;
    for (const auto& k : layer->keyframes()) {
        const std::int64_t t = k.t - d;
        if (t < 0) {
            // Relies on the keyframes being in time order, so that the last one stored here is the
            // nearest before the new start.
            lastBefore = k;
        } else {
            kept.push_back(k.copyWith({.t = t}));
        }
    }
    if (lastBefore) {
        const bool hasZero = std::any_of(kept.begin(), kept.end(), [](const Keyframe& k) { return k.t == 0; });
        // The value in force at the cut is held from the new start. With keyframes at 200 and 800
        // and d at 500, the result has the first at 0 and the second at 300. An existing keyframe
        // at 0 wins.
        if (!hasZero) kept.insert(kept.begin(), lastBefore->copyWith({.t = 0}));
    }
    const std::int64_t length = end - start;
    // A keyframe exactly at the new end is kept.
    std::erase_if(kept, [length](const Keyframe& k) { return k.t > length; });
    return out->withKeyframes(std::move(kept));
}

void EditorController::trimLayer(const std::string& id, std::int64_t start, std::int64_t end) {
    // Trims the layer as the state holds it now, without an undo step.
    updateLayer(id, [&](const LayerPtr& l) { return trimmedLayer(l, start, end); }, false);
}

}  // namespace tessaro
