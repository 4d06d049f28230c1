#pragma once
// Easing curves as cubic Béziers through (0,0) and (1,1).

namespace tessaro {

class CubicCurve {
public:
    constexpr CubicCurve(double x1, double y1, double x2, double y2) : x1_(x1), y1_(y1), x2_(x2), y2_(y2) {}
    double transform(double t) const;
    double operator()(double t) const { return transform(t); }

private:
    double x1_, y1_, x2_, y2_;
};

namespace KvCurves {
inline constexpr CubicCurve easeIn{0.42, 0.0, 1.0, 1.0};
inline constexpr CubicCurve easeOut{0.0, 0.0, 0.58, 1.0};
inline constexpr CubicCurve easeOutCubic{0.215, 0.61, 0.355, 1.0};
inline constexpr CubicCurve easeInOutCubic{0.645, 0.045, 0.355, 1.0};
}  // namespace KvCurves

// The standard back-ease-out: overshoots slightly (about 10%) before settling at 1.
inline double kvBackOut(double t) {
    constexpr double c1 = 1.70158, c3 = c1 + 1;
    const double u = t - 1;
    return 1 + c3 * u * u * u + c1 * u * u;
}

// The part of t that falls in [begin, end], mapped to [0, 1].
double kvInterval(double t, double begin, double end);

}  // namespace tessaro
