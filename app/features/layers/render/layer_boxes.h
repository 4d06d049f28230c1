// Where a painted layer sits on the canvas, its size without scale and
// stretch, whether a canvas point hits what it really draws, and which word of
// a text lies under a point. Coordinates are canvas pixels of the renderer's
// canvas; rotations are radians in a box, degrees in the layer.
#pragma once

#include "model/layer.h"
#include "features/layers/render/layer_painter.h"

#include <QPointF>
#include <QSizeF>

#include <cstdint>
#include <optional>

namespace tessaro {

struct LayerBox {
    QPointF center;
    QSizeF size;  // scale and stretch included
    double rotation = 0;

    // Inside the rotated box grown by 12 canvas pixels on every side, whatever the canvas size.
    bool contains(QPointF p) const;
};

inline constexpr double kBoxSlop = 12;

// The box of a text or image layer at composition time `t`; none for other kinds.
std::optional<LayerBox> boxOf(const LayerRenderer& renderer, const Layer& layer, std::int64_t t);
// The box size divided by the scale (and stretch); (0, 0) without a box.
QSizeF unitSize(const LayerRenderer& renderer, const Layer& layer, std::int64_t t);
// Whether `p` hits what the layer draws: the glyphs and background of a text,
// the outline or fill of a shape, the box of anything else.
bool contentContains(const LayerRenderer& renderer, const Layer& layer, std::int64_t t, QPointF p);

// Points relative to the centre of the text block, unscaled and unrotated.
bool textContains(const LayerRenderer& renderer, const TextLayer& layer, QPointF q);
std::optional<int> wordAt(const LayerRenderer& renderer, const TextLayer& layer, QPointF q);

}  // namespace tessaro
