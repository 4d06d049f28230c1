/*
 * Computes how a page looks partway through a transition, and derives from two page stacks which
 * transition to run.
 */
#include "toolkit/router/page_transition.h"

#include <QEasingCurve>
#include <QPointF>
#include <algorithm>

namespace tk {

double easeOut(double t) {
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
        return c;
    }();
    return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

// The page's own entrance and its covering by another page multiply, so both can run at once. With
// the default settings, t = 1 and s = 1 give scale 0.96 and opacity 0.6.
PageLook pageLook(double t, double s, const PageTransition& tr) {
    t = std::clamp(t, 0.0, 1.0);
    s = std::clamp(s, 0.0, 1.0);
    const double grow = tr.growCurve(t);
    const double fadeIn = tr.fadeCurve(t);
    const double cover = tr.fadeCurve(s);
    PageLook look;
    look.scale = (tr.enterScale + (1.0 - tr.enterScale) * grow) * (1.0 - (1.0 - tr.coveredScale) * cover);
    look.opacity = fadeIn * (1.0 - (1.0 - tr.coveredOpacity) * cover);
    return look;
}

TransitionPlan planTransition(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    TransitionPlan plan;
    if (before.empty() || after.empty() || before.back() == after.back()) return plan;
    // The search leaves out the old top page. Going from [a, b, c] to [a] finds a, so c leaves
    // over a; going from [a] to [b] finds nothing and counts as forward.
    const bool wasBelow = std::find(before.begin(), before.end() - 1, after.back()) != before.end() - 1;
    if (wasBelow) {
        plan.kind = TransitionPlan::Kind::reverse;
        plan.top = before.back();
        plan.under = after.back();
    } else {
        plan.kind = TransitionPlan::Kind::forward;
        plan.top = after.back();
        plan.under = before.back();
    }
    return plan;
}

}  // namespace tk
