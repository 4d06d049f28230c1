// The three spaces the drawing tools work in: output pixels (short side
// 1080), canvas pixels (the drawing surface) and frame fractions (0..1 on each
// axis, what drafts and strokes are kept in so they survive resizes and zoom),
// plus the unit box of a path layer with its flips and rotation.
#pragma once

#include "features/layers/render/layer_boxes.h"

#include <QPointF>
#include <QSizeF>

#include <optional>

namespace tessaro {

struct DrawingSpace {
    QSizeF out{1080, 1920};  // W × H, output pixels
    double scale = 1;        // canvas pixels per output pixel

    QPointF fracToScreen(QPointF f) const { return {f.x() * out.width() * scale, f.y() * out.height() * scale}; }
    QPointF screenToFrac(QPointF p) const { return {p.x() / scale / out.width(), p.y() / scale / out.height()}; }
};

// A path layer's box at the playhead seen from the canvas.
struct LayerSpace {
    QPointF center;  // output pixels
    QSizeF size;     // output pixels, flips folded into the signs
    double rotation = 0;  // radians
    double scale = 1;     // canvas pixels per output pixel

    // None when the box cannot be inverted (a zero, negative-zero or non-finite side, or
    // a bad scale): such a layer counts as having no box.
    static std::optional<LayerSpace> of(const LayerBox& box, bool flipX, bool flipY, double scale);

    QPointF toCanvas(QPointF unit) const;
    QPointF fromCanvas(QPointF p) const;
};

bool finitePoint(QPointF p);

}  // namespace tessaro
