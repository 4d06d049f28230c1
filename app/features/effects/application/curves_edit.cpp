/*
 * Maps pointer positions on a square canvas to curve points and turns gestures into curve edits. A
 * gesture takes its checkpoint before its first change, then stores the new curve and reports it
 * through handOver. A drag remembers its point by index from dragStart until dragEnd. The default
 * geometry has side 0 and takes no input, so setGeometry has to come before any gesture.
 */
#include "features/effects/application/curves_edit.h"

#include "core/ui/haptics.h"

#include <algorithm>
#include <cmath>

namespace tessaro {

QColor gradeChannelColor(std::string_view channel, bool darkPalette) {
    if (channel == "r") return QColor(0xFF, 0x5B, 0x5B);
    if (channel == "g") return QColor(0x4C, 0xD9, 0x64);
    if (channel == "b") return QColor(0x4D, 0xA3, 0xFF);
    return darkPalette ? QColor(Qt::white) : QColor(0x14, 0x14, 0x16);
}

bool CurvesGeometry::usable() const {
    return std::isfinite(side) && side > 0 && std::isfinite(scale) && scale > 0;
}

QPointF CurvesGeometry::toScreen(const CurvePoint& p) const {
    // Curve output grows upwards while screen y grows downwards, hence the flip: with side 200,
    // the point (0.25, 0.75) lands at (50, 50).
    return {p.x * side, (1 - p.y) * side};
}

std::optional<CurvePoint> CurvesGeometry::toCurve(QPointF p) const {
    if (!usable() || !std::isfinite(p.x()) || !std::isfinite(p.y())) return std::nullopt;
    return CurvePoint{std::clamp(p.x() / side, 0.0, 1.0), std::clamp(1 - p.y() / side, 0.0, 1.0)};
}

std::optional<std::size_t> CurvesGeometry::hitPoint(const GradeCurve& curve, QPointF p) const {
    if (!usable()) return std::nullopt;
    const double radius = kHitRadius * scale;
    std::optional<std::size_t> best;
    // Starting from the radius makes it the limit as well: at scale 1.5 a point must be drawn less
    // than 18 pixels away.
    double bestD = radius;
    for (std::size_t i = 0; i < curve.points.size(); ++i) {
        const QPointF s = toScreen(curve.points[i]);
        const double d = std::hypot(s.x() - p.x(), s.y() - p.y());
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return best;
}

void CurvesEdit::handOver(const GradeCurve& c) {
    // Stored first, so a host that calls setCurve from inside onChanged has the last word.
    curve_ = c;
    if (cb_.onChanged) cb_.onChanged(c, false);
}

void CurvesEdit::dragStart(QPointF p) {
    if (!geo_.usable()) return;
    if (const auto hit = geo_.hitPoint(curve_, p)) {
        if (cb_.onCheckpoint) cb_.onCheckpoint();
        drag_ = active_ = hit;
        return;
    }
    const auto at = geo_.toCurve(p);
    if (!at) return;
    auto added = curve_.adding(*at);
    if (!added) return;
    Haptics::tap();
    if (cb_.onCheckpoint) cb_.onCheckpoint();
    drag_ = active_ = added->second;
    handOver(added->first);
}

void CurvesEdit::dragUpdate(QPointF p) {
    // setCurve may have brought in a shorter curve during the drag, so the index is checked again.
    if (!drag_ || *drag_ >= curve_.points.size()) return;
    const auto at = geo_.toCurve(p);
    if (!at) return;
    handOver(curve_.withPoint(*drag_, *at));
}

void CurvesEdit::tap(QPointF p) {
    if (!geo_.usable()) return;
    if (const auto hit = geo_.hitPoint(curve_, p)) {
        active_ = hit;
        return;
    }
    const auto at = geo_.toCurve(p);
    if (!at) return;
    auto added = curve_.adding(*at);
    if (!added) return;
    Haptics::tap();
    if (cb_.onCheckpoint) cb_.onCheckpoint();
    active_ = added->second;
    handOver(added->first);
}

void CurvesEdit::doubleTap(QPointF secondPress) {
    const auto hit = geo_.hitPoint(curve_, secondPress);
    // The end points stay: in a curve of four points only indexes 1 and 2 can be removed.
    if (!hit || *hit == 0 || *hit + 1 >= curve_.points.size()) return;
    Haptics::tap();
    if (cb_.onCheckpoint) cb_.onCheckpoint();
    active_.reset();
    handOver(curve_.removing(*hit));
}

void CurvesEdit::setOutput(std::size_t index, double y) {
    if (index >= curve_.points.size() || !std::isfinite(y)) return;
    const CurvePoint at{curve_.points[index].x, std::clamp(y, 0.0, 1.0)};
    // A step that changes nothing, such as one up from 1.0, must not leave an empty undo step.
    if (at == curve_.points[index]) return;
    if (cb_.onCheckpoint) cb_.onCheckpoint();
    active_ = index;
    handOver(curve_.withPoint(index, at));
}

}  // namespace tessaro
