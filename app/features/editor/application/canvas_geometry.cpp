/*
 * Places the selection frame in two steps: frame() gives an upright rectangle around the origin,
 * and _toScreen rotates and shifts its points for the corners, sides and knob. The two snapping
 * functions keep no state and work on plain numbers.
 */
#include "features/editor/application/canvas_geometry.h"

#include <cmath>

namespace tessaro {

double canvasHandleReach(CanvasPointerKind kind) {
    switch (kind) {
        case CanvasPointerKind::stylus:
        case CanvasPointerKind::invertedStylus: return 14;
        case CanvasPointerKind::mouse:
        case CanvasPointerKind::trackpad: return 10;
        default: return 24;
    }
}

QRectF SelectionGeometry::frame() const {
    // The margins are added after scaling, so they stay 6 pixels at each side and 5 above and
    // below at any zoom.
    const double w = box_.size.width() * scale_ + 12;
    const double h = box_.size.height() * scale_ + 10;
    return QRectF(-w / 2, -h / 2, w, h);
}

QPointF SelectionGeometry::_toScreen(QPointF p) const {
    const double c = std::cos(box_.rotation), s = std::sin(box_.rotation);
    // Only the centre is scaled here, because p is already in canvas pixels.
    return QPointF(p.x() * c - p.y() * s + box_.center.x() * scale_, p.x() * s + p.y() * c + box_.center.y() * scale_);
}

std::array<QPointF, 4> SelectionGeometry::corners() const {
    const QRectF f = frame();
    return {_toScreen(f.topLeft()), _toScreen(f.topRight()), _toScreen(f.bottomLeft()), _toScreen(f.bottomRight())};
}

std::array<QPointF, 4> SelectionGeometry::sides() const {
    const QRectF f = frame();
    return {_toScreen({f.left(), 0}), _toScreen({f.right(), 0}), _toScreen({0, f.top()}), _toScreen({0, f.bottom()})};
}

QPointF SelectionGeometry::knob() const { return _toScreen({0, frame().top() - kStem}); }

double snap45(double degrees) {
    const double n = std::round(degrees / 45) * 45;  // std::round takes halves away from zero
    // 43 degrees is 2 away from 45 and snaps; 42 is 3 away and stays.
    return std::abs(degrees - n) < 2.5 ? n : degrees;
}

std::pair<double, std::optional<double>> snapAxis(const std::vector<double>& targets, double a, double h) {
    std::optional<double> value, guide;
    double best = 0;
    const double offsets[] = {0, -h, h};
    for (double t : targets) {
        for (double o : offsets) {
            const double dist = std::abs(a + o - t);
            if (dist < 0.012 && (!value || dist < best)) {
                best = dist;
                // Undoes the offset to get the centre back: a = 0.305 with h = 0.2 puts an edge at
                // 0.505, so target 0.5 gives centre 0.3 and guide 0.5.
                value = t - o;
                guide = t;
            }
        }
    }
    if (!value) return {a, std::nullopt};
    return {*value, guide};
}

}  // namespace tessaro
