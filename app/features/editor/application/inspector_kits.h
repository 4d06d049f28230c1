// Small keyframe building blocks the text and image inspectors share: the
// numeric property toggle behind a diamond and its two named forms.
#pragma once

#include "features/editor/application/prop_kit.h"

#include <functional>
#include <string>

namespace tessaro {

struct KfBinding {
    KfState state = KfState::off;
    std::function<void()> toggle;  // the diamond's tap
    std::function<void()> clear;   // its long press
    bool active = false;           // the playhead lies inside the layer
    double shown = 0;              // the value at the playhead
};

// A numeric property held in the keyframes' props; `base` is the layer's own value.
KfBinding propKit(const PropKit& kit, const std::string& prop, double base);
inline KfBinding strokeWidthKit(const PropKit& kit, double base) { return propKit(kit, "strokeWidth", base); }
inline KfBinding gradAngleKit(const PropKit& kit, double base) { return propKit(kit, "gradAngle", base); }

}  // namespace tessaro
