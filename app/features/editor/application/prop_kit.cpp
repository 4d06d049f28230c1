/*
 * Builds the models behind property controls: the value to show, the keyframe diamond's state and
 * the callbacks that edit the layer. Shown values and states are worked out when a model is built,
 * while edits look up the playback position when they run. An edit becomes a keyframe if the
 * property was animated and the position lies inside the layer; otherwise it changes the layer
 * through the given apply function. Diamond clicks go through toggle.
 */
#include "features/editor/application/prop_kit.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tessaro {

namespace {
constexpr std::int64_t kOnKeyReach = 40;
// The first key more than this far into the layer also keys the base at the start.
constexpr std::int64_t kStartKeyGap = 80;
}  // namespace

std::string kfStateName(KfState s) {
    switch (s) {
        case KfState::off: return "KfState.off";
        case KfState::animated: return "KfState.animated";
        case KfState::onKey: return "KfState.onKey";
    }
    return "KfState.off";
}

std::string pct(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f %%", v * 100);
    return buf;
}

// The end is exclusive: for a layer from 1000 to 3000, an edit at 1000 writes a key and one at
// 3000 does not.
bool writesKeyframe(bool animatedAtBuild, std::int64_t ms, std::int64_t s, std::int64_t e) {
    return animatedAtBuild && s <= ms && ms < e;
}

bool PropKit::active() const {
    const auto m = ms();
    return layer_->start() <= m && m < layer_->end();
}

KfState PropKit::stateOf(const std::string& name) const {
    bool any = false;
    const auto loc = local();
    for (const auto& k : layer_->keyframes()) {
        if (!k.defines(name)) continue;
        any = true;
        // The reach is inclusive on both sides: at local time 1000, keys from 960 to 1040 count
        // and one at 1041 does not. One near key is enough, whatever the others are.
        if (std::llabs(k.t - loc) <= kOnKeyReach) return KfState::onKey;
    }
    return any ? KfState::animated : KfState::off;
}

Keyframe PropKit::propKey(const std::string& name, double v) {
    Keyframe k;
    // A placeholder: the real moment is passed to setPropKeyframe beside the key.
    k.t = 0;
    k.ease = Ease::easeInOut;
    k.props.set(name, v);
    return k;
}

Keyframe PropKit::colorKey(Argb c) {
    Keyframe k;
    k.t = 0;
    k.ease = Ease::easeInOut;
    k.color = c;
    return k;
}

KfColorControl PropKit::color(Argb base, ColorApply apply) const {
    const bool animated = animates(layer_->keyframes(), "color");
    KfColorControl out;
    out.shown = animated ? evaluateColor(layer_->keyframes(), base, static_cast<double>(local())) : base;
    // Captures the layer's id and bounds by value, so the callback does not depend on this kit
    // staying alive.
    out.set = [ctx = ctx_, id = layer_->id(), s = layer_->start(), e = layer_->end(), animated,
               apply = std::move(apply)](Argb c) {
        const auto now = ctx.pos();
        if (writesKeyframe(animated, now, s, e)) {
            ctx.ctl().setPropKeyframe(id, now, colorKey(c), false);
        } else {
            ctx.ctl().updateLayer(id, [apply, c](const LayerPtr& l) { return apply(l, c); }, false);
        }
    };
    return out;
}

void PropKit::toggle(const std::string& name, KfState state, const Keyframe& newKey, const Keyframe& baseKey) const {
    const auto now = ms();
    const auto s = layer_->start();
    if (now < s || now >= layer_->end()) return;
    auto& ctl = ctx_.ctl();
    if (state == KfState::onKey) {
        ctl.removePropKeyframe(layer_->id(), now, name);
        return;
    }
    // Only the first key of a property can bring a second one. With a start of 1000, a click at
    // 1080 adds one key, while a click at 1081 also puts the base at 1000, so the change has a
    // value to start from.
    if (state == KfState::off && now - s > kStartKeyGap) ctl.setPropKeyframe(layer_->id(), s, baseKey);
    ctl.setPropKeyframe(layer_->id(), now, newKey);
}

KfDiamondModel PropKit::colorDiamond(Argb shown, Argb base) const {
    KfDiamondModel d;
    d.state = stateOf("color");
    d.active = active();
    // The state is the one the diamond was built with, so a click acts on what was displayed.
    d.onToggle = [kit = *this, state = d.state, shown, base] {
        kit.toggle("color", state, colorKey(shown), colorKey(base));
    };
    // Colour keys go; the stored base colour stays as it was.
    d.onClear = [ctx = ctx_, id = layer_->id()] { ctx.ctl().clearProp(id, "color"); };
    return d;
}

KfSliderModel PropKit::extra(const std::string& name, ValueApply apply, double base) const {
    const bool animated = animates(layer_->keyframes(), name);
    KfSliderModel m;
    m.shown = animated ? evaluateProp(layer_->keyframes(), name, static_cast<double>(local()), base) : base;
    m.diamond.state = stateOf(name);
    m.diamond.active = active();
    const double shown = m.shown;
    m.diamond.onToggle = [kit = *this, name, state = m.diamond.state, shown, base] {
        kit.toggle(name, state, propKey(name, shown), propKey(name, base));
    };
    // Unlike colour, clearing here passes along a change that applies the value shown when the
    // model was built.
    m.diamond.onClear = [ctx = ctx_, id = layer_->id(), name, apply, shown] {
        ctx.ctl().clearProp(id, name, [apply, shown](const LayerPtr& l) { return apply(l, shown); });
    };
    m.onStart = [ctx = ctx_] { ctx.ctl().checkpoint(); };
    m.onChanged = [ctx = ctx_, id = layer_->id(), s = layer_->start(), e = layer_->end(), animated, name,
                   apply](double v) {
        const auto now = ctx.pos();
        if (writesKeyframe(animated, now, s, e)) {
            ctx.ctl().setPropKeyframe(id, now, propKey(name, v), false);
        } else {
            ctx.ctl().updateLayer(id, [apply, v](const LayerPtr& l) { return apply(l, v); }, false);
        }
    };
    return m;
}

}  // namespace tessaro
