/*
 * Turns a controller value of 0 to 1 into the drawing numbers of one splash frame. splashFrameAt
 * gives each part its own window of that value and eases it, and splashMarkGeometry turns the
 * resulting progresses into shapes. No animation state is kept, so frames can be computed in any
 * order.
 */
#include "features/splash/domain/splash_timeline.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/easing_curves.h"
#include "core/theme/kv_spring.h"

namespace tessaro {

namespace {
constexpr CubicCurve kSplashOutCurve{0.16, 1.0, 0.3, 1.0};
constexpr CubicCurve kSplashEaseInCubic{0.55, 0.055, 0.675, 0.19};

double splashWindow(double v, double from, double to) { return std::clamp((v - from) / (to - from), 0.0, 1.0); }
}  // namespace

double splashSeg(double v, double from, double to) { return kSplashOutCurve(splashWindow(v, from, to)); }

SplashFrame splashFrameAt(double v) {
    static const SpringCurve markSpring(SpringDescription{1, 180, 20});
    SplashFrame f;
    f.p1 = splashSeg(v, 0, 0.45);
    f.p2 = splashSeg(v, 0.12, 0.55);
    f.p3 = markSpring(splashWindow(v, 0.3, 0.62));
    f.word = splashSeg(v, 0.42, 0.78);
    f.exit = kSplashEaseInCubic(splashWindow(v, 0.84, 1));
    // Half a sine: the glow is 0 up to 0.2, peaks at 0.55 and is back to about 0 from 0.9 on.
    f.glow = std::sin(std::numbers::pi * splashWindow(v, 0.2, 0.9));
    return f;
}

SplashMarkGeometry splashMarkGeometry(const SplashFrame& f) {
    constexpr double pi = std::numbers::pi;
    SplashMarkGeometry g;
    g.ringRotation = -(1 - f.p1) * 0.8 * pi;
    // Start plus sweep is 282 at every p1, so before rotation the arc's end stays put while its
    // start runs back from 282 to -12.
    g.ringStartDeg = (1 - f.p1) * 294 - 12;
    g.ringSweepDeg = f.p1 * 294;
    g.ringStroke = (0.4 + 0.6 * f.p1) * 13;
    if (f.p2 > 0) {
        // At p2 = 1 the angle is -pi/4 and the radius 33, so the dot rests near (73.3, 26.7), up
        // and to the right.
        const double a = (1 - f.p2) * 1.6 * pi - pi / 4;
        const double r = (0.6 + 0.4 * f.p2) * 33;
        g.dot = true;
        g.dotCentre = QPointF(50 + std::cos(a) * r, 50 + std::sin(a) * r);
        g.dotRadius = 7 * f.p2;
    }
    if (f.p3 > 0) {
        g.play = true;
        for (QPointF p : {QPointF(38.96, 38), QPointF(61.04, 50), QPointF(38.96, 62)})
            g.playTriangle << QPointF(50, 50) + (p - QPointF(50, 50)) * f.p3;
    }
    return g;
}

}  // namespace tessaro
