// Keying a layer's transform and properties at the playhead.
#include "features/editor/application/editor_controller.h"

#include <algorithm>
#include <cstdlib>

namespace tessaro {

namespace {

// Keys this close count as the same key, the limit included: 40 ms apart is near, 41 is not.
constexpr std::int64_t kMergeWindow = 40;

bool near(std::int64_t a, std::int64_t b) { return std::llabs(a - b) <= kMergeWindow; }

// Turns project time into key time, held inside the layer. For a layer from 2000 to 5000, 6000
// gives 3000 and 1500 gives 0. The inner max keeps the upper bound from going below 0, which
// std::clamp does not allow.
std::int64_t keyTimeOf(const Layer& l, std::int64_t ms) {
    return std::clamp<std::int64_t>(ms - l.start(), 0, std::max<std::int64_t>(l.end() - l.start(), 0));
}

// Gives the first match in list order, not the closest one. The pointer leads into the given list
// and is valid only as long as that list is unchanged.
const Keyframe* firstNear(const KeyframeList& keys, std::int64_t t) {
    for (const auto& k : keys) {
        if (near(k.t, t)) return &k;
    }
    return nullptr;
}

}  // namespace

void EditorController::setKeyframe(const std::string& id, std::int64_t ms, const LayerTransform& transform,
                                   bool history) {
    updateLayer(id, [&](const LayerPtr& l) {
        const std::int64_t t = keyTimeOf(*l, ms);
        const Keyframe* found = firstNear(l->keyframes(), t);
        // Keying again at an existing key keeps its easing; only a new key starts with easeInOut.
        const Ease ease = found ? found->ease : Ease::easeInOut;
        return l->withKeyframes(upsertKeyframe(l->keyframes(), Keyframe::of(t, transform, ease)));
    }, history);
}

void EditorController::setPropKeyframe(const std::string& id, std::int64_t ms, const Keyframe& key, bool history) {
    updateLayer(id, [&](const LayerPtr& l) {
        const std::int64_t t = keyTimeOf(*l, ms);
        const Keyframe* found = firstNear(l->keyframes(), t);
        Keyframe k = key;
        k.t = t;
        // The easing of the key already there wins over the one passed in. The passed bezier
        // values stay only when the old key has none.
        if (found) {
            k.ease = found->ease;
            if (found->bz) k.bz = found->bz;
        }
        return l->withKeyframes(upsertKeyframe(l->keyframes(), k));
    }, history);
}

void EditorController::removeKeyframeAt(const std::string& id, std::int64_t ms) {
    updateLayer(id, [&](const LayerPtr& l) {
        // Not clamped, unlike when setting a key, so a playhead beyond the layer is not pulled
        // onto a key at its edge.
        const std::int64_t t = ms - l->start();
        KeyframeList keys = l->keyframes();
        std::erase_if(keys, [t](const Keyframe& k) { return near(k.t, t); });
        return l->withKeyframes(std::move(keys));
    });
}

void EditorController::removePropKeyframe(const std::string& id, std::int64_t ms, const std::string& prop) {
    updateLayer(id, [&](const LayerPtr& l) {
        const std::int64_t t = ms - l->start();
        KeyframeList keys;
        for (const auto& k : l->keyframes()) {
            if (!near(k.t, t)) {
                keys.push_back(k);
                continue;
            }
            Keyframe rest = k.without(prop);
            // A key that still holds other properties stays. An emptied one is dropped, as it
            // would otherwise go on counting as a key, for example in the transform table's
            // hasKeys.
            if (rest.keysAnything()) keys.push_back(std::move(rest));
        }
        return l->withKeyframes(std::move(keys));
    });
}

void EditorController::clearKeyframes(const std::string& id) {
    updateLayer(id, [](const LayerPtr& l) { return l->withKeyframes({}); });
}

void EditorController::clearProp(const std::string& id, const std::string& prop, const LayerFn& keepBase) {
    updateLayer(id, [&](const LayerPtr& l) {
        LayerPtr base = keepBase ? keepBase(l) : l;
        // The keys come from the layer as it was, so keepBase can change the look but not the
        // keys. Without keepBase the layer keeps its own values.
        return base->withKeyframes(removeProperty(l->keyframes(), prop));
    });
}

// keyTime counts from the layer's start, unlike the ms of the other methods here.
void EditorController::setKeyframeEase(const std::string& id, std::int64_t keyTime, Ease ease,
                                       const std::optional<BezierValues>& bz) {
    updateLayer(id, [&](const LayerPtr& l) {
        KeyframeList keys = l->keyframes();
        for (auto& k : keys) {
            if (!near(k.t, keyTime)) continue;
            k.ease = ease;
            // Takes the given values first, then the key's own, then the default. Other easings
            // leave the stored values alone, so a later switch back to bezier finds them again.
            if (ease == Ease::bezier) k.bz = bz ? bz : k.bz ? k.bz : std::optional<BezierValues>(kDefaultBezier);
        }
        return l->withKeyframes(std::move(keys));
    }, false);
}

}  // namespace tessaro
