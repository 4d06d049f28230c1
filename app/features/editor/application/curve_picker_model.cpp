/*
 * Translates between an easing id and what the picker shows for it. An id is optional text: none
 * for the default, a bare name, or "bz:" followed by values. Custom curves share the one entry
 * "bz", so selectedCurveEntry folds an id into its entry and chooseCurve unfolds a picked entry
 * back into an id. The editor half turns pointer positions into control points through BezierArea.
 */
#include "features/editor/application/curve_picker_model.h"

#include "core/ui/kit_format.h"
#include "l10n/l10n.h"

#include <algorithm>
#include <cmath>

namespace tessaro {

// The colon matters: the bare entry "bz" is not a bezier id. Only the prefix is checked, so an id
// with malformed values still passes.
bool isBezierId(const EaseId& id) { return id && id->rfind("bz:", 0) == 0; }

std::vector<EaseId> curveEntries(bool allowDefault) {
    std::vector<EaseId> out;
    if (allowDefault) out.push_back(std::nullopt);
    for (const char* e : {"linear", "in", "out", "inout", "back", "elastic", "bounce", "hold", kBezierEntry}) {
        out.emplace_back(e);
    }
    return out;
}

EaseId selectedCurveEntry(const EaseId& value, const std::vector<EaseId>& entries) {
    const EaseId want = isBezierId(value) ? EaseId(kBezierEntry) : value;
    if (std::find(entries.begin(), entries.end(), want) != entries.end()) return want;
    // Reached, for example, when the value is none but the list was built without the default;
    // "linear" is then selected.
    return entries.empty() ? EaseId() : entries.front();
}

EaseId chooseCurve(const EaseId& entry, const EaseId& value) {
    if (entry == EaseId(kBezierEntry)) return isBezierId(value) ? value : EaseId(kBezierStartId);
    return entry;
}

EaseId curveChipIcon(const EaseId& entry, const EaseId& value) {
    if (entry == EaseId(kBezierEntry)) return isBezierId(value) ? value : EaseId(kBezierChipIcon);
    return entry;
}

BezierValues bezierPointsOf(const EaseId& value) {
    if (value) {
        if (auto p = parseBezier(*value)) return *p;
    }
    return kDefaultBezier;
}

QString curveLabel(const EaseId& id, const L10n& l) {
    if (!id) return l.edCurveDefault();
    const std::string& s = *id;
    if (s == "linear") return l.easeLinear();
    if (s == "in") return l.easeIn();
    if (s == "out") return l.easeOut();
    if (s == "inout") return l.easeInOut();
    if (s == "back") return l.easeBack();
    if (s == "elastic") return l.easeElastic();
    if (s == "bounce") return l.easeBounce();
    if (s == "hold") return l.easeHold();
    // Takes the entry "bz", ids with values and names not listed above alike.
    return QStringLiteral("Bézier");
}

std::vector<QPointF> curveIconPolyline(const EaseId& id, double width, double height) {
    EaseFn f = easeFromId(id).value_or(EaseFn{Ease::easeOut, std::nullopt});
    std::vector<QPointF> pts;
    pts.reserve(25);
    for (int i = 0; i <= 24; ++i) {
        const double t = i / 24.0;
        // Screen y grows downward, hence height minus the value. The clamp lets overshooting
        // curves leave the box by at most 40 % of its height on either side.
        pts.emplace_back(t * width, height - std::clamp(f(t), -0.4, 1.4) * height);
    }
    return pts;
}

QPointF BezierArea::fromArea(QPointF a) const {
    const double x = w > 0 ? std::clamp(a.x() / w, 0.0, 1.0) : 0.0;
    // Inverse of toArea: y 0 gives 1.5, h / 2 gives 0.5 and h gives -0.5. An area without height
    // gives 0 instead of dividing by zero.
    const double y = h > 0 ? std::clamp(1.5 - 2 * a.y() / h, -0.5, 1.5) : 0.0;
    return {x, y};
}

const std::array<BezierValues, 6>& bezierPresets() {
    static const std::array<BezierValues, 6> k{{{0.25, 0.1, 0.25, 1.0},
                                                {0.42, 0.0, 0.58, 1.0},
                                                {0.7, 0.0, 0.84, 0.0},
                                                {0.16, 1.0, 0.3, 1.0},
                                                {0.34, 1.56, 0.64, 1.0},
                                                {0.68, -0.6, 0.32, 1.6}}};
    return k;
}

int nearerControlPoint(const BezierValues& v, QPointF p, const BezierArea& area) {
    const QPointF a = area.toArea(v[0], v[1]) - p;
    const QPointF b = area.toArea(v[2], v[3]) - p;
    const double da = std::hypot(a.x(), a.y());
    const double db = std::hypot(b.x(), b.y());
    return db < da ? 1 : 0;
}

BezierValues dragControlPoint(const BezierValues& points, int index, QPointF p, const BezierArea& area) {
    const QPointF c = area.fromArea(p);
    BezierValues out = points;
    // Index 0 writes elements 0 and 1, index 1 writes 2 and 3, so index must be 0 or 1.
    out[2 * index] = roundToDecimals(c.x(), 3);
    out[2 * index + 1] = roundToDecimals(c.y(), 3);
    return out;
}

std::string bezierReadout(const BezierValues& v) {
    return "cubic-bezier(" + fixedDecimals(v[0], 2) + ", " + fixedDecimals(v[1], 2) + ", " +
           fixedDecimals(v[2], 2) + ", " + fixedDecimals(v[3], 2) + ")";
}

std::string bezierPresetIconId(const BezierValues& v) { return bezierId(v); }

}  // namespace tessaro
