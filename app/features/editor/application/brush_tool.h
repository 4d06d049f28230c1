// Freehand strokes: the smoother that points pass through as they arrive,
// the pressure a pointer gives, and the brush layer a finished stroke becomes.
#pragma once

#include "features/editor/application/drawing_tools.h"
#include "model/shape.h"
#include "toolkit/input/pointer_event.h"

#include <QPointF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace tessaro {

// Exponential smoothing of position and pressure; the end point is exact.
class StrokeSmoother {
public:
    explicit StrokeSmoother(double smoothing);

    // [x, y, pressure]
    std::vector<double> add(QPointF p, double pressure);
    std::vector<double> finish(QPointF p, double pressure);

    double alpha() const { return alpha_; }

private:
    double alpha_;
    std::optional<QPointF> last_;
    double lastPressure_ = 1;
};

// A stylus (either end) with the pressure setting on gives its pressure, anything else 1.
double brushPressureOf(tk::input::PointerKind kind, double pressure, const BrushSettings& brush);

struct NewShape {
    ShapeSpec shape;
    double x = 0, y = 0;  // box centre, frame fractions
    double scale = 0;     // box width, fraction of the frame width
};

// The brush layer of a stroke in frame fractions on an output frame `out`; none without points.
std::optional<NewShape> finishBrushStroke(const std::vector<std::vector<double>>& points, const BrushSettings& brush,
                                          QSizeF out);

}  // namespace tessaro
