/*
 * Converts points between a layer's unit box and canvas pixels, after LayerSpace::of has ruled out
 * boxes that would make the way back divide by zero.
 */
#include "features/editor/application/drawing_space.h"

#include <cmath>

namespace tessaro {

bool finitePoint(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

std::optional<LayerSpace> LayerSpace::of(const LayerBox& box, bool flipX, bool flipY, double scale) {
    const double w = box.size.width(), h = box.size.height();
    if (!std::isfinite(w) || !std::isfinite(h) || w == 0 || h == 0) return std::nullopt;
    if (!std::isfinite(scale) || scale <= 0 || !finitePoint(box.center) || !std::isfinite(box.rotation)) {
        return std::nullopt;
    }
    LayerSpace s;
    s.center = box.center;
    // A negative side mirrors the axis in both directions, so toCanvas and fromCanvas need no flip
    // handling of their own.
    s.size = QSizeF(w * (flipX ? -1 : 1), h * (flipY ? -1 : 1));
    s.rotation = box.rotation;
    s.scale = scale;
    return s;
}

QPointF LayerSpace::toCanvas(QPointF u) const {
    const double lx = (u.x() - 0.5) * size.width(), ly = (u.y() - 0.5) * size.height();
    const double c = std::cos(rotation), s = std::sin(rotation);
    return (center + QPointF(lx * c - ly * s, lx * s + ly * c)) * scale;
}

QPointF LayerSpace::fromCanvas(QPointF p) const {
    const QPointF q = p / scale - center;
    const double c = std::cos(rotation), s = std::sin(rotation);
    // Rotates by the opposite angle, undoing toCanvas step by step in reverse: scale, centre,
    // rotation, then size. The layer's centre comes out as (0.5, 0.5).
    const double rx = q.x() * c + q.y() * s, ry = -q.x() * s + q.y() * c;
    return {rx / size.width() + 0.5, ry / size.height() + 0.5};
}

}  // namespace tessaro
