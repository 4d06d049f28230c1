// The transform editor's table (what it shows at the playhead) and its
// actions: moving the layer or keying it, the diamond's tap and long press,
// the main keyframe button, the curve to the next key, and blend labels.
#pragma once

#include "features/editor/application/prop_kit.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

class EditorController;
class L10n;

struct TransformTable {
    std::int64_t playhead = 0, local = 0;
    LayerTransform base, shown;
    bool hasKeys = false, animated = false, inside = false;
    std::optional<Keyframe> current, previous, next;
    KfState state = KfState::off;
    std::string blend = "normal";
};

// The text or image layer's own transform; the identity for other kinds.
LayerTransform transformBase(const Layer& layer);
TransformTable transformTable(const Layer& layer, std::int64_t playheadMs);
// Text and image layers take the transform; others come back unchanged.
LayerPtr withTransform(const LayerPtr& layer, const LayerTransform& t);
LayerPtr withBlend(const LayerPtr& layer, const std::string& blend);

// Keys at the playhead when animated and inside, else moves the layer itself.
void transformSet(EditorController& ctl, const Layer& layer, const TransformTable& tt, const LayerTransform& t,
                  bool history);
// The diamond's tap: removes the transform key at the playhead, else keys the
// shown transform (first the base at the start when it has no transform keys
// and the playhead is more than 80 ms in).
void transformKey(EditorController& ctl, const Layer& layer, const TransformTable& tt);
// "Add keyframe"/"Update keyframe": the base key only when it has no keys at all.
void transformMainButton(EditorController& ctl, const Layer& layer, const TransformTable& tt);
// The long press: every key loses its transform; the layer keeps the shown look.
void transformClear(EditorController& ctl, const Layer& layer, const TransformTable& tt);

// The curve picker's id of a key ("inout", "bz:0.420,…").
std::string curveIdOf(const Keyframe& k);
void transformCurve(EditorController& ctl, const Layer& layer, const TransformTable& tt,
                    const std::optional<std::string>& choice);

struct SliderRange {
    double min = 0, max = 1;
};
SliderRange transformScaleRange(const Layer& layer);
// Rotation as the slider shows it: limited to -180..180.
double shownRotation(double rot);
QString positionText(double v);  // "50.0 %"
QString roundPercentText(double v);
QString degreesText(double v);

const std::vector<std::string>& blendNames();
// Unknown names come back unchanged.
QString blendLabel(const std::string& name, const L10n& l10n);

}  // namespace tessaro
