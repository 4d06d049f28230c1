/*
 * Binds one numeric layer property to its keyframe diamond, giving the value at the playhead and
 * the two actions.
 */
#include "features/editor/application/inspector_kits.h"

namespace tessaro {

KfBinding propKit(const PropKit& kit, const std::string& prop, double base) {
    KfBinding b;
    b.state = kit.stateOf(prop);
    const LayerPtr& layer = kit.layer();
    const bool keyed = animates(layer->keyframes(), prop);
    b.shown = keyed ? evaluateProp(layer->keyframes(), prop, static_cast<double>(kit.local()), base) : base;
    b.active = kit.active();
    // Copied to a local so the toggle can capture it. The value and state are those of the moment
    // the binding was built.
    const double shown = b.shown;
    // PropKit::toggle reads the playhead again when the tap lands.
    b.toggle = [kit, prop, state = b.state, shown, base] {
        kit.toggle(prop, state, PropKit::propKey(prop, shown), PropKit::propKey(prop, base));
    };
    // Holds the layer's id and not the layer, so the controller is told which one to clear by
    // name.
    b.clear = [ctx = kit.ctx(), id = layer->id(), prop] { ctx.ctl().clearProp(id, prop); };
    return b;
}

}  // namespace tessaro
