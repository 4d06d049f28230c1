/*
 * Turns a window's width and height into a layout class, a timeline range and clamped side column
 * widths, keeping no state. The timeline functions may return a def outside their bounds, so the
 * size to show comes from pick(), while the column functions clamp the stored width themselves.
 */
#include "features/editor/application/editor_page_layout.h"

#include <algorithm>

namespace tessaro {

double EditorRange::pick(std::optional<double> stored) const {
    return std::clamp(stored.value_or(def), min, max);
}

EditorLayoutClass EditorPageLayout::classOf(double w) {
    if (w < kCompactBelow) return EditorLayoutClass::compact;
    return w < kWideFrom ? EditorLayoutClass::regular : EditorLayoutClass::wide;
}

double EditorPageLayout::shortPreviewHeight(double h) { return std::max(0.62 * h, 180.0); }

EditorRange EditorPageLayout::desktopTimeline(double h, double natural) {
    const double nat = std::clamp(natural, 170.0, 340.0);
    const double a = h - 324;
    EditorRange r;
    r.max = std::max(a, 96.0);
    r.min = std::min(r.max, 120.0);
    // A low window can put def above max: h = 400 with natural 170 gives max 96 and def 120, which
    // pick() brings to 96.
    r.def = std::min(nat, std::max(a - 30, 120.0));
    return r;
}

EditorRange EditorPageLayout::compactTimeline(double h, double natural, bool toolOpen) {
    const double m = toolOpen ? 168.0 : std::max(0.26 * h, 124.0);
    EditorRange r;
    r.def = std::clamp(natural, 124.0, std::max(m, 124.0));
    r.max = std::max(0.55 * h, 96.0);
    r.min = 96;
    return r;
}

// The cap falls when the third column appears: 1000 wide gives 450, 1100 gives 330. Its floor of
// 240 keeps the clamps in leftWidth and rightWidth valid.
double EditorPageLayout::columnCap(double w) {
    return std::clamp(w * (threeColumns(w) ? 0.3 : 0.45), 240.0, 560.0);
}

double EditorPageLayout::rightWidth(double w, std::optional<double> stored) {
    const double def = classOf(w) == EditorLayoutClass::wide ? 300 : 280;
    return std::clamp(stored.value_or(def), 240.0, columnCap(w));
}

double EditorPageLayout::leftWidth(double w, std::optional<double> stored) {
    const double def = classOf(w) == EditorLayoutClass::wide ? 320 : 290;
    return std::clamp(stored.value_or(def), 240.0, columnCap(w));
}

double EditorPageLayout::compactPanelMax(double h) { return shortCompact(h) ? std::max(200.0, 0.25 * h) : 0.25 * h; }

}  // namespace tessaro
