// The easing curve picker's decisions: its entries and selection, what a
// choice reports, and the bezier editor's mapping between curve values and
// its drawing area.
#pragma once

#include "model/keyframes.h"

#include <QPointF>
#include <QString>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

class L10n;

using EaseId = std::optional<std::string>;

inline constexpr const char* kBezierEntry = "bz";
// What choosing "bz" from a named ease gives.
inline constexpr const char* kBezierStartId = "bz:0.250,0.100,0.250,1.000";
// What the "bz" chip's icon shows while the value is not a bezier.
inline constexpr const char* kBezierChipIcon = "bz:0.2,0.9,0.3,1.2";

bool isBezierId(const EaseId& id);
// none (when allowed), the eight named eases, "bz".
std::vector<EaseId> curveEntries(bool allowDefault);
// "bz" for a bezier, else the value itself, else the first entry.
EaseId selectedCurveEntry(const EaseId& value, const std::vector<EaseId>& entries);
// The id a choice of `entry` reports while `value` is shown.
EaseId chooseCurve(const EaseId& entry, const EaseId& value);
// The id a chip's icon draws.
EaseId curveChipIcon(const EaseId& entry, const EaseId& value);
// The bezier editor's points for a bezier value; the default curve for a malformed one.
BezierValues bezierPointsOf(const EaseId& value);
QString curveLabel(const EaseId& id, const L10n& l10n);

// The icon's 25-point polyline; an id without an easing draws ease-out.
std::vector<QPointF> curveIconPolyline(const EaseId& id, double width, double height);

// Bezier area: y runs from 1.5 at the top to -0.5 at the bottom.
struct BezierArea {
    double w = 0, h = 0;
    QPointF toArea(double x, double y) const { return {x * w, h * (1.5 - y) / 2}; }
    // Clamped to x in [0, 1], y in [-0.5, 1.5].
    QPointF fromArea(QPointF a) const;
};

const std::array<BezierValues, 6>& bezierPresets();
// The control point a drag starting at `p` moves: 0 or 1, the first on a tie.
int nearerControlPoint(const BezierValues& points, QPointF p, const BezierArea& area);
// `points` with point `index` moved to the pointer, values to three decimals.
BezierValues dragControlPoint(const BezierValues& points, int index, QPointF p, const BezierArea& area);
// "cubic-bezier(0.42, 0.00, 0.58, 1.00)".
std::string bezierReadout(const BezierValues& points);
// "bz:" with three decimals each.
std::string bezierPresetIconId(const BezierValues& v);

}  // namespace tessaro
