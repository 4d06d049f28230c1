// What the curves editor does with the pointer, free of widgets.
#pragma once

#include "model/color_grade.h"

#include <QColor>
#include <QPointF>

#include <functional>
#include <optional>
#include <string_view>

namespace tessaro {

// "r", "g" and "b" have their own colours; any other channel (the "rgb" curve) takes the
// foreground colour of the palette.
QColor gradeChannelColor(std::string_view channel, bool darkPalette);

// The square canvas of one curve. `side` is in device-independent pixels; `scale` is the
// interface scale the hit radius grows with.
struct CurvesGeometry {
    double side = 0;
    double scale = 1;

    static constexpr double kHitRadius = 12;

    // A canvas too small to map onto (or not finite) takes no pointer input.
    bool usable() const;
    QPointF toScreen(const CurvePoint& p) const;
    // Nothing on an unusable canvas.
    std::optional<CurvePoint> toCurve(QPointF p) const;
    // Of the points drawn nearer than the hit radius, the nearest; the lower index on a tie.
    std::optional<std::size_t> hitPoint(const GradeCurve& curve, QPointF p) const;
};

// The editor's gesture outcomes. The edited curve is kept here as well as handed over, so a
// drag keeps going on the curve it made even before the host feeds it back.
class CurvesEdit {
public:
    struct Callbacks {
        std::function<void(const GradeCurve&, bool history)> onChanged;
        std::function<void()> onCheckpoint;
    };

    explicit CurvesEdit(Callbacks cb) : cb_(std::move(cb)) {}

    void setCurve(const GradeCurve& c) { curve_ = c; }
    const GradeCurve& curve() const { return curve_; }
    void setGeometry(CurvesGeometry g) { geo_ = g; }
    const CurvesGeometry& geometry() const { return geo_; }

    std::optional<std::size_t> active() const { return active_; }
    std::optional<std::size_t> dragIndex() const { return drag_; }

    void dragStart(QPointF p);
    void dragUpdate(QPointF p);
    void dragEnd() { drag_.reset(); }
    void tap(QPointF p);
    void doubleTap(QPointF secondPress);
    // A keyboard step: point `index` to output `y` (kept in 0..1), one undo step; the point
    // becomes the active one.
    void setOutput(std::size_t index, double y);

private:
    void handOver(const GradeCurve& c);
    Callbacks cb_;
    GradeCurve curve_;
    CurvesGeometry geo_;
    std::optional<std::size_t> active_, drag_;
};

}  // namespace tessaro
