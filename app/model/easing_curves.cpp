/*
 * Evaluates cubic easing curves by bisection and maps a time onto an interval.
 */
#include "model/easing_curves.h"

#include <algorithm>

namespace tessaro {
namespace {
double bezier(double a, double b, double s) {
    const double u = 1 - s;
    return 3 * a * u * u * s + 3 * b * u * s * s + s * s * s;
}
}  // namespace

double CubicCurve::transform(double t) const {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    double lo = 0, hi = 1;
    // Monotonic only while x1 and x2 lie in 0..1; each pass halves the bracket around s.
    for (int i = 0; i < 48; ++i) {  // x(s) is monotonic on [0, 1]
        const double mid = (lo + hi) / 2;
        if (bezier(x1_, x2_, mid) < t) lo = mid;
        else hi = mid;
    }
    return bezier(y1_, y2_, (lo + hi) / 2);
}

double kvInterval(double t, double begin, double end) {
    // An empty interval acts as a step at end, avoiding a division by zero.
    if (end <= begin) return t >= end ? 1 : 0;
    return std::clamp((t - begin) / (end - begin), 0.0, 1.0);
}

}  // namespace tessaro
