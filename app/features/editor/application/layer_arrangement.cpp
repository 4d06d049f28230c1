// Aligning, spacing and nudging text and image layers on the frame.
#include "features/editor/application/editor_controller.h"

#include <algorithm>

namespace tessaro {

namespace {

bool hasPosition(const Layer& l) { return l.asText() || l.asImage(); }

// Reads the layer's own x and y as fractions of the frame and ignores its keyframes. Other kinds
// of layer get the middle of the frame, which does no harm in moveLayersTo because moveLayerBy
// returns such layers unchanged.
Point centreOf(const Layer& l) {
    if (const auto* t = l.asText()) return {t->x(), t->y()};
    if (const auto* i = l.asImage()) return {i->x(), i->y()};
    return {0.5, 0.5};
}

// The unlocked text and image layers named, first match per id, in id order.
LayerList arrangeable(const ProjectPtr& p, const std::vector<std::string>& ids) {
    LayerList out;
    for (const auto& id : ids) {
        LayerPtr l = p->layer(id);
        if (l && hasPosition(*l) && !l->locked()) out.push_back(l);
    }
    return out;
}

}  // namespace

// Shifts the base position and every keyframe x or y by the same amount, so an animated layer
// keeps the shape of its motion. A keyframe that leaves x or y unset stays that way. When nothing
// would move, the same pointer comes back instead of a copy. The layer must not be null.
LayerPtr moveLayerBy(const LayerPtr& layer, double dx, double dy) {
    if (dx == 0 && dy == 0) return layer;
    if (!hasPosition(*layer)) return layer;
    KeyframeList keys = layer->keyframes();
    for (auto& k : keys) {
        if (k.x) *k.x += dx;
        if (k.y) *k.y += dy;
    }
    if (const auto* t = layer->asText()) {
        return t->copyWith({.keyframes = std::move(keys), .x = t->x() + dx, .y = t->y() + dy});
    }
    const auto* i = layer->asImage();
    return i->copyWith({.keyframes = std::move(keys), .x = i->x() + dx, .y = i->y() + dy});
}

// Each target is a new place for the base position. It is turned into a shift from the present
// one, so the keyframes travel along instead of being overwritten.
void EditorController::moveLayersTo(const std::map<std::string, Point>& targets) {
    if (!state() || targets.empty()) return;
    std::vector<std::string> ids;
    for (const auto& [id, _] : targets) ids.push_back(id);
    updateLayers(ids, [&](const LayerPtr& l) {
        const Point c = centreOf(*l);
        const Point& to = targets.at(l->id());
        return moveLayerBy(l, to.x - c.x, to.y - c.y);
    });
}

void EditorController::align(const std::vector<std::string>& ids, const std::string& mode,
                             const std::map<std::string, HalfSize>& halfSizes) {
    if (!state()) return;
    LayerList layers = arrangeable(state()->project(), ids);
    if (layers.empty()) return;
    const bool horizontal = mode == "left" || mode == "hcenter" || mode == "right";
    auto axis = [&](const Layer& l) { return horizontal ? centreOf(l).x : centreOf(l).y; };
    // A layer with no measured size counts as a point, so its centre lands where its edge would
    // have been.
    auto half = [&](const Layer& l) {
        auto it = halfSizes.find(l.id());
        if (it == halfSizes.end()) return 0.0;
        return horizontal ? it->second.w : it->second.h;
    };
    // One layer is aligned to the frame, 0 to 1, several to their joint bounds. Centres 0.3 and
    // 0.7 with half sizes 0.1 and 0.2 give lo 0.2 and hi 0.9: "left" then puts the centres at 0.3
    // and 0.4, "hcenter" puts both at 0.55.
    double lo = 0, hi = 1;
    if (layers.size() > 1) {
        lo = axis(*layers[0]) - half(*layers[0]);
        hi = axis(*layers[0]) + half(*layers[0]);
        for (const auto& l : layers) {
            lo = std::min(lo, axis(*l) - half(*l));
            hi = std::max(hi, axis(*l) + half(*l));
        }
    }
    std::map<std::string, Point> targets;
    for (const auto& l : layers) {
        if (targets.count(l->id())) continue;
        // Starting from the present centre means that an unknown mode ends in a shift of zero.
        double v = axis(*l);
        if (mode == "left" || mode == "top") {
            v = lo + half(*l);
        } else if (mode == "hcenter" || mode == "vcenter") {
            v = (lo + hi) / 2;
        } else if (mode == "right" || mode == "bottom") {
            v = hi - half(*l);
        }
        Point c = centreOf(*l);
        (horizontal ? c.x : c.y) = v;
        targets[l->id()] = c;
    }
    moveLayersTo(targets);
}

// Spaces the centres evenly, not the gaps between edges. The two outermost layers stay put, so at
// least three are needed for anything to move: centres 0.1, 0.2 and 0.9 become 0.1, 0.5 and 0.9.
void EditorController::distribute(const std::vector<std::string>& ids, bool horizontal) {
    if (!state()) return;
    LayerList layers = arrangeable(state()->project(), ids);
    if (layers.size() < 3) return;
    auto axis = [&](const Layer& l) { return horizontal ? centreOf(l).x : centreOf(l).y; };
    std::stable_sort(layers.begin(), layers.end(), [&](const LayerPtr& a, const LayerPtr& b) { return axis(*a) < axis(*b); });
    const double a = axis(*layers.front());
    const double b = axis(*layers.back());
    const double n = double(layers.size());
    std::map<std::string, Point> targets;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        Point c = centreOf(*layers[i]);
        (horizontal ? c.x : c.y) = a + (b - a) * double(i) / (n - 1);
        targets[layers[i]->id()] = c;
    }
    moveLayersTo(targets);
}

// Locked layers are dropped here; layers without a position pass the filter, but moveLayerBy hands
// them back as they are.
void EditorController::nudge(const std::vector<std::string>& ids, double dx, double dy, bool history) {
    if (!state()) return;
    std::vector<std::string> kept;
    for (const auto& id : ids) {
        LayerPtr l = state()->project()->layer(id);
        if (l && !l->locked()) kept.push_back(id);
    }
    if (kept.empty()) return;
    updateLayers(kept, [dx, dy](const LayerPtr& l) { return moveLayerBy(l, dx, dy); }, history);
}

}  // namespace tessaro
