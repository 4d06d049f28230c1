// A text key per layer and time that changes whenever the drawing would:
// equal for the same layer value at the same time, different after any edit.
// The preview's repaint key and the overlay exporter's frame reuse rest on it.
#pragma once

#include "model/layer.h"
#include "features/layers/render/layer_painter.h"

#include <cstdint>
#include <string>

namespace tessaro {

std::string signature(const LayerRenderer& renderer, const Layer& layer, std::int64_t t);

// The text form of a colour adjustment: "null" when neutral, else
// "{exposure: 0.5, hue: -10.0}" with the non-zero channels in order.
std::string adjustText(const ColorAdjust& adjust);

}  // namespace tessaro
