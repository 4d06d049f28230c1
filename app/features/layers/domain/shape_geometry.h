// Outlines of shapes: one figure per kind scaled to fill a box, pen paths,
// and freehand brush strokes as ribbons of discs joined by quadrilaterals.
#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <cstddef>
#include <utility>
#include <vector>

#include "model/shape.h"

namespace tessaro {

struct StrokeSample {
    QPointF pos;
    double radius = 0;
};

struct StrokeGeometry {
    // Weighted mean over i-2..i+2 with weights 1,2,3,2,1 (only indices in range).
    static std::vector<double> smoothPressure(const std::vector<double>& p);
    // Centripetal Catmull-Rom resampling; consecutive samples are never farther
    // apart than a quarter of the smaller radius, 0.35 or 1/12000 of the length.
    static std::vector<StrokeSample> resample(const std::vector<QPointF>& positions, const std::vector<double>& radii);
    // The two inner Bézier controls of the segment p1 -> p2.
    static std::pair<QPointF, QPointF> _centripetalControls(QPointF p0, QPointF p1, QPointF p2, QPointF p3);
    // Discs and joining quadrilaterals, all of one orientation, filled non-zero.
    static QPainterPath ribbon(const std::vector<StrokeSample>& samples);
    static void _disc(QPainterPath& path, QPointF c, double r);
};

// The outline of a brush stroke in `box`; radii are grown by `grow` (may be
// negative). Kept per brush list (by identity) until box, grow, point count
// or width change.
QPainterPath brushPath(const ShapeSpec& spec, const QRectF& box, double grow = 0);
// Outlines built by brushPath since start (for cache tests and benchmarks).
std::size_t brushOutlinesBuilt();

// The outline of a shape of any kind in `box`.
QPainterPath shapePath(const ShapeSpec& spec, const QRectF& box);

}  // namespace tessaro
