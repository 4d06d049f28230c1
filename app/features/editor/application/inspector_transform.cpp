/*
 * Computes what the transform editor shows at the playhead and turns its gestures into controller
 * calls. transformTable takes a snapshot of a layer at one playhead time, and the actions trust
 * that snapshot, so it has to be built from the same layer and be rebuilt after a change or a
 * playhead move. Edits go into keyframes when the transform is animated and the playhead is inside
 * the layer, else into the layer itself through withTransform. The label and range helpers at the
 * end do not depend on the table.
 */
#include "features/editor/application/inspector_transform.h"

#include "core/ui/haptics.h"
#include "features/editor/application/editor_controller.h"
#include "l10n/l10n.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include "l10n/l10n_format.h"

namespace tessaro {
namespace inspector_transform_impl {
namespace {

// Equals the merge window in keyframe_ops.cpp. The two must stay in step, or the table would show
// a key as current that the controller does not treat as being at the playhead.
constexpr std::int64_t kReach = 40;
// Twice the reach: a key at the start and one more than 80 ms later can never both be within reach
// of one playhead position.
constexpr std::int64_t kStartKeyGap = 80;

}  // namespace
}  // namespace inspector_transform_impl

using namespace inspector_transform_impl;

LayerTransform transformBase(const Layer& layer) {
    if (const auto* t = layer.asText()) return t->base();
    if (const auto* i = layer.asImage()) return i->base();
    return LayerTransform{0.5, 0.5, 1.0, 0.0, 1.0};
}

TransformTable transformTable(const Layer& layer, std::int64_t playheadMs) {
    TransformTable tt;
    const auto& keys = layer.keyframes();
    tt.playhead = playheadMs;
    // Key times count from the layer's start: with a start of 2000 and the playhead at 2500, local
    // is 500. A key at 530 is then current, one at 400 previous and one at 700 next.
    tt.local = playheadMs - layer.start();
    tt.base = transformBase(layer);
    tt.shown = evaluateKeyframes(keys, tt.base, static_cast<double>(tt.local));
    tt.hasKeys = !keys.empty();
    tt.animated = animates(keys, "transform");
    // The end is exclusive: a playhead exactly on it is outside, and the keying actions do nothing
    // there.
    tt.inside = layer.start() <= playheadMs && playheadMs < layer.end();
    bool anyTransform = false, onKey = false;
    for (const auto& k : keys) {
        const std::int64_t d = k.t - tt.local;
        if (std::llabs(d) <= kReach) {
            // Relies on the keys being in time order: the first within reach becomes current,
            // previous ends as the last one before the reach, and next is the first one after it.
            if (!tt.current) tt.current = k;
        } else if (d < 0) {
            tt.previous = k;
        } else if (!tt.next) {
            tt.next = k;
        }
        // The diamond's state counts transform keys only, while current, previous and next take a
        // key of any property. So current can be set although the state is not onKey.
        if (k.defines("transform")) {
            anyTransform = true;
            if (std::llabs(d) <= kReach) onKey = true;
        }
    }
    tt.state = onKey ? KfState::onKey : anyTransform ? KfState::animated : KfState::off;
    if (const auto* t = layer.asText()) tt.blend = t->blend();
    if (const auto* i = layer.asImage()) tt.blend = i->blend();
    return tt;
}

LayerPtr withTransform(const LayerPtr& layer, const LayerTransform& t) {
    if (const auto* tl = layer->asText()) {
        return tl->copyWith({.x = t.x, .y = t.y, .scale = t.scale, .rot = t.rot, .opacity = t.opacity});
    }
    if (const auto* il = layer->asImage()) {
        return il->copyWith({.x = t.x, .y = t.y, .scale = t.scale, .rot = t.rot, .opacity = t.opacity});
    }
    return layer;
}

LayerPtr withBlend(const LayerPtr& layer, const std::string& blend) {
    if (const auto* tl = layer->asText()) return tl->copyWith({.blend = blend});
    if (const auto* il = layer->asImage()) return il->copyWith({.blend = blend});
    return layer;
}

void transformSet(EditorController& ctl, const Layer& layer, const TransformTable& tt, const LayerTransform& t,
                  bool history) {
    // A playhead outside the layer must not key: setKeyframe clamps the time and would put the key
    // on the layer's edge.
    if (tt.animated && tt.inside) {
        ctl.setKeyframe(layer.id(), tt.playhead, t, history);
    } else {
        ctl.updateLayer(layer.id(), [t](const LayerPtr& l) { return withTransform(l, t); }, history);
    }
}

void transformKey(EditorController& ctl, const Layer& layer, const TransformTable& tt) {
    if (!tt.inside) return;
    Haptics::medium();
    if (tt.state == KfState::onKey) {
        ctl.removePropKeyframe(layer.id(), tt.playhead, "transform");
        return;
    }
    // Pins the base look at the layer's start, so that a later change at the playhead animates
    // from it. With local at 500 this gives keys at 0 and 500; at 80 or less, only the one at the
    // playhead.
    if (!tt.animated && tt.local > kStartKeyGap) ctl.setKeyframe(layer.id(), layer.start(), tt.base, true);
    ctl.setKeyframe(layer.id(), tt.playhead, tt.shown, true);
}

void transformMainButton(EditorController& ctl, const Layer& layer, const TransformTable& tt) {
    if (!tt.inside) return;
    Haptics::medium();
    // Asks for keys of any kind, unlike transformKey: a layer that has only property keys gets no
    // start key here.
    if (!tt.hasKeys && tt.local > kStartKeyGap) ctl.setKeyframe(layer.id(), layer.start(), tt.base, true);
    ctl.setKeyframe(layer.id(), tt.playhead, tt.shown, true);
}

void transformClear(EditorController& ctl, const Layer& layer, const TransformTable& tt) {
    // The shown look is written into the layer in the same update that strips the keys. Without it
    // the layer would jump back to its base transform.
    const LayerTransform shown = tt.shown;
    ctl.clearProp(layer.id(), "transform", [shown](const LayerPtr& l) { return withTransform(l, shown); });
}

std::string curveIdOf(const Keyframe& k) {
    // A custom curve carries its values in the id, which transformCurve parses again; a key
    // without stored values counts as the default curve.
    if (k.ease == Ease::bezier) return bezierId(k.bz.value_or(kDefaultBezier));
    return std::string(EaseX::id(k.ease));
}

void transformCurve(EditorController& ctl, const Layer& layer, const TransformTable& tt,
                    const std::optional<std::string>& choice) {
    if (!choice || !tt.current) return;
    if (choice->rfind("bz:", 0) == 0) {
        const auto bz = parseBezier(*choice);
        // Passes the key's own time, which counts from the layer's start, where setKeyframe and
        // removePropKeyframe take the playhead's project time.
        ctl.setKeyframeEase(layer.id(), tt.current->t, Ease::bezier, bz);
        return;
    }
    ctl.setKeyframeEase(layer.id(), tt.current->t, EaseX::parse(std::string_view(*choice)));
}

SliderRange transformScaleRange(const Layer& layer) {
    return layer.kind() == LayerKind::image ? SliderRange{0.03, 1.5} : SliderRange{0.2, 4.0};
}

// Limits rather than wraps: 270 shows as 180, not as -90. The stored rotation is not touched.
double shownRotation(double rot) { return std::clamp(rot, -180.0, 180.0); }

QString positionText(double v) { return fmtDecimal(v * 100, 1) + QStringLiteral(" %"); }

QString roundPercentText(double v) {
    return QStringLiteral("%1 %").arg(static_cast<long long>(std::lround(v * 100)));
}

QString degreesText(double v) { return QStringLiteral("%1°").arg(static_cast<long long>(std::lround(v))); }

// Each name here has its branch in blendLabel; one added without a branch would show its raw name.
const std::vector<std::string>& blendNames() {
    static const std::vector<std::string> all{"normal",     "multiply",   "screen",      "overlay",
                                              "add",        "soft_light", "hard_light",  "darken",
                                              "lighten",    "difference", "exclusion",   "color_dodge",
                                              "hue",        "saturation", "color",       "luminosity"};
    return all;
}

QString blendLabel(const std::string& name, const L10n& l10n) {
    if (name == "normal") return l10n.blendNormal();
    if (name == "multiply") return l10n.blendMultiply();
    if (name == "screen") return l10n.blendScreen();
    if (name == "overlay") return l10n.blendOverlay();
    if (name == "add") return l10n.blendAdd();
    if (name == "soft_light") return l10n.blendSoftLight();
    if (name == "hard_light") return l10n.blendHardLight();
    if (name == "darken") return l10n.blendDarken();
    if (name == "lighten") return l10n.blendLighten();
    if (name == "difference") return l10n.blendDifference();
    if (name == "color_dodge") return l10n.blendColorDodge();
    if (name == "exclusion") return l10n.blendExclusion();
    if (name == "hue") return l10n.blendHue();
    if (name == "saturation") return l10n.blendSaturation();
    if (name == "color") return l10n.blendColor();
    if (name == "luminosity") return l10n.blendLuminosity();
    return QString::fromStdString(name);
}

}  // namespace tessaro
