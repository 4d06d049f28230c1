// Where the parts of a selection frame sit on the layer canvas, and the small
// sums the canvas gestures share: handle reach by pointer kind, the 45-degree
// rotation detent and one-axis snapping to guides.
#pragma once

#include "features/layers/render/layer_boxes.h"
#include "toolkit/input/pointer_event.h"

#include <QPointF>
#include <QRectF>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace tessaro {

using CanvasPointerKind = tk::input::PointerKind;

// Hit radius of every handle, canvas pixels.
double canvasHandleReach(CanvasPointerKind kind);

// Canvas pixels of a layer box given in output pixels; `scale` is canvas / output.
class SelectionGeometry {
public:
    static constexpr double kStem = 26;

    SelectionGeometry(LayerBox box, double scale) : box_(box), scale_(scale) {}

    // Centred on the origin, in the box's own rotated axes.
    QRectF frame() const;
    // Top-left, top-right, bottom-left, bottom-right.
    std::array<QPointF, 4> corners() const;
    // Left, right, top, bottom.
    std::array<QPointF, 4> sides() const;
    QPointF knob() const;
    QPointF _toScreen(QPointF p) const;

    const LayerBox& box() const { return box_; }
    double scale() const { return scale_; }

private:
    LayerBox box_;
    double scale_;
};

// Multiples of 45 degrees within 2.5 degrees pull the angle onto them.
double snap45(double degrees);

// The centre `a` (frame fraction, half extent `h`) moved so that its centre or
// an edge lies on the nearest target within 0.012, with the guide it meets.
std::pair<double, std::optional<double>> snapAxis(const std::vector<double>& targets, double a, double h);

}  // namespace tessaro
