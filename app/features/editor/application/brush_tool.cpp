/*
 * Turns pointer samples into a finished brush layer. Samples pass through StrokeSmoother, and the
 * collected [x, y, pressure] points go to finishBrushStroke, which boxes and normalises them. The
 * smoother carries its last position and pressure from call to call and has no reset, so each
 * stroke needs its own instance.
 */
#include "features/editor/application/brush_tool.h"

#include <algorithm>
#include <cmath>

namespace tessaro {

// Smoothing 0 gives alpha 1, the raw point; smoothing 1 gives 0.15, so the filtered point still
// follows the pointer. A non-finite setting counts as 0.
StrokeSmoother::StrokeSmoother(double smoothing)
    : alpha_(1 - 0.85 * std::clamp(std::isfinite(smoothing) ? smoothing : 0.0, 0.0, 1.0)) {}

std::vector<double> StrokeSmoother::add(QPointF p, double pressure) {
    if (!last_) {
        last_ = p;
        lastPressure_ = pressure;
    } else {
        last_ = *last_ + (p - *last_) * alpha_;
        lastPressure_ += (pressure - lastPressure_) * alpha_;
    }
    return {last_->x(), last_->y(), lastPressure_};
}

// The position skips the filter so that the stroke ends where the pointer does, while pressure
// stays filtered to avoid a sudden change of thickness.
std::vector<double> StrokeSmoother::finish(QPointF p, double pressure) {
    last_ = p;
    lastPressure_ += (pressure - lastPressure_) * alpha_;
    return {p.x(), p.y(), lastPressure_};
}

double brushPressureOf(tk::input::PointerKind kind, double pressure, const BrushSettings& brush) {
    using tk::input::PointerKind;
    if (kind != PointerKind::stylus && kind != PointerKind::invertedStylus) return 1;
    if (!brush.pressure || !std::isfinite(pressure)) return 1;
    // Qt reports tablet pressure already in 0..1.
    return std::clamp(pressure, 0.0, 1.0);
}

std::optional<NewShape> finishBrushStroke(const std::vector<std::vector<double>>& points, const BrushSettings& brush,
                                          QSizeF out) {
    std::vector<std::vector<double>> pts;
    for (const auto& p : points) {
        if (p.size() >= 2 && std::isfinite(p[0]) && std::isfinite(p[1])) pts.push_back(p);
    }
    if (pts.empty() || out.width() <= 0 || out.height() <= 0) return std::nullopt;
    double minX = pts[0][0], maxX = minX, minY = pts[0][1], maxY = minY;
    for (const auto& p : pts) {
        minX = std::min(minX, p[0]);
        maxX = std::max(maxX, p[0]);
        minY = std::min(minY, p[1]);
        maxY = std::max(maxY, p[1]);
    }
    const double W = out.width(), H = out.height();
    const double e = brush.width;
    const double left = minX - e;
    // The floor of 0.01 keeps the divisions below away from zero when a single dot meets a zero
    // brush width.
    const double w = std::max(maxX + e - left, 0.01);
    // Brush width is a fraction of the frame width, so W / H converts it to a fraction of the
    // height: 0.01 on 1920 × 1080 is 19.2 pixels, or about 0.0178 vertically.
    const double top = minY - e * W / H;
    const double h = std::max(maxY + e * W / H - top, 0.01);
    auto norm = std::make_shared<std::vector<BrushPoint>>();
    norm->reserve(pts.size());
    for (const auto& p : pts) {
        const double pr = brush.pressure && p.size() > 2 && std::isfinite(p[2]) ? p[2] : 1.0;
        norm->push_back({(p[0] - left) / w, (p[1] - top) / h, pr});
    }
    NewShape r;
    r.shape.kind = "brush";
    r.shape.fill = brush.color;
    r.shape.stroke = 0xFFFFFFFF;
    r.shape.strokeWidth = 0;
    r.shape.aspect = (H * h) / (W * w);
    r.shape.closed = true;
    r.shape.brush = std::move(norm);
    r.shape.brushWidth = e / w;
    r.x = left + w / 2;
    r.y = top + h / 2;
    r.scale = w;
    return r;
}

}  // namespace tessaro
