// Keyframe support for inspector controls: whether a property is keyed at the
// playhead, the value a control shows, and where its writes go (a keyframe at
// the playhead once the property is animated, the layer's own value otherwise).
#pragma once

#include "features/editor/application/layer_panel_ctx.h"
#include "model/color_hex.h"
#include "model/keyframes.h"
#include "model/layer.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tessaro {

enum class KfState { off, animated, onKey };

// "KfState.off" and so on.
std::string kfStateName(KfState s);

// (v × 100) with one decimal and " %".
std::string pct(double v);

// What a keyframe diamond needs.
struct KfDiamondModel {
    KfState state = KfState::off;
    bool active = false;
    std::function<void()> onToggle{};
    std::function<void()> onClear{};
};

// A keyframed numeric control: the diamond plus the value shown and its writes.
struct KfSliderModel {
    double shown = 0;
    KfDiamondModel diamond;
    std::function<void()> onStart;
    std::function<void(double)> onChanged;
};

struct KfColorControl {
    Argb shown = 0;
    std::function<void(Argb)> set;
};

class PropKit {
public:
    using ColorApply = std::function<LayerPtr(const LayerPtr&, Argb)>;
    using ValueApply = std::function<LayerPtr(const LayerPtr&, double)>;

    PropKit(LayerPanelCtx ctx, LayerPtr layer) : ctx_(std::move(ctx)), layer_(std::move(layer)) {}

    std::int64_t ms() const { return ctx_.pos(); }
    std::int64_t local() const { return ms() - layer_->start(); }
    bool active() const;
    KfState stateOf(const std::string& name) const;

    KfColorControl color(Argb base, ColorApply apply) const;
    KfDiamondModel colorDiamond(Argb shown, Argb base) const;
    KfSliderModel extra(const std::string& name, ValueApply apply, double base) const;

    // The diamond's tap: reads the playhead when it runs; `state` is the one shown.
    void toggle(const std::string& name, KfState state, const Keyframe& newKey, const Keyframe& baseKey) const;

    static Keyframe propKey(const std::string& name, double v);
    static Keyframe colorKey(Argb c);

    const LayerPtr& layer() const { return layer_; }
    const LayerPanelCtx& ctx() const { return ctx_; }

private:
    LayerPanelCtx ctx_;
    LayerPtr layer_;
};

// Whether a write at playhead `ms` goes to a keyframe: animated when the
// control was built and the playhead inside [s, e).
bool writesKeyframe(bool animatedAtBuild, std::int64_t ms, std::int64_t s, std::int64_t e);

}  // namespace tessaro
