#pragma once

#include "toolkit/async/scheduler.h"

#include <functional>
#include <string>
#include <vector>

namespace tk {

// The standard ease-out curve, cubic Bézier (0, 0) (0.58, 1).
double easeOut(double t);

// How pages enter, leave and are covered. An entering page grows from `enterScale` to full size
// while it fades in; the page it covers shrinks to `coveredScale` and dims to `coveredOpacity`.
struct PageTransition {
    Millis forward{380};
    Millis reverse{260};
    std::function<double(double)> growCurve = easeOut;  // drives the entering page's scale
    std::function<double(double)> fadeCurve = easeOut;  // drives opacities and the covered page's scale
    double enterScale = 0.94;
    double coveredScale = 0.96;
    double coveredOpacity = 0.6;
};

struct PageLook {
    double scale = 1.0;
    double opacity = 1.0;
};

// `t`: the page's own animation value (0..1; it runs back when the page is popped);
// `s`: the animation value of the page on top of it (0 when none).
PageLook pageLook(double t, double s, const PageTransition& transition);

// What a change of the page stack (keys, bottom to top) shows.
struct TransitionPlan {
    enum class Kind { none, forward, reverse } kind = Kind::none;
    std::string top;    // forward: the entering page; reverse: the leaving page
    std::string under;  // the page below it during the transition (empty when none)
};

TransitionPlan planTransition(const std::vector<std::string>& before, const std::vector<std::string>& after);

}  // namespace tk
