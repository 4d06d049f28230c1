// The numbers of one frame of the opening animation, from the controller value 0..1.
#pragma once

#include <QPointF>
#include <QPolygonF>

namespace tessaro {

inline constexpr int kSplashDurationMs = 2300;
inline constexpr int kSplashHapticMs = 820;

struct SplashFrame {
    double p1 = 0;  // ring
    double p2 = 0;  // dot
    double p3 = 0;  // play mark
    double word = 0;
    double exit = 0;
    double glow = 0;

    // The word's look: letter spacing, downward shift, opacity, blur sigma (logical units).
    double wordSpacing() const { return (1 - word) * 6 - 0.5; }
    double wordShift() const { return 10 * (1 - word); }
    double wordBlur() const { return 12 * (1 - word); }
    // The whole column: scale about its centre and opacity.
    double columnScale() const { return 1 + 0.6 * exit; }
    double columnOpacity() const { return 1 - exit; }
};

// (v − from) / (to − from) clamped to 0..1; the default curve is the Bézier (0.16, 1, 0.3, 1).
double splashSeg(double v, double from, double to);
SplashFrame splashFrameAt(double v);

// The mark in its 100-unit square: ring arc (start and sweep in degrees, clockwise from +x,
// rotation in radians, stroke width), dot centre and radius, play triangle.
struct SplashMarkGeometry {
    double ringRotation = 0;
    double ringStartDeg = 0;
    double ringSweepDeg = 0;
    double ringStroke = 0;
    bool dot = false;
    QPointF dotCentre;
    double dotRadius = 0;
    bool play = false;
    QPolygonF playTriangle;  // already scaled by p3 about the centre
};
SplashMarkGeometry splashMarkGeometry(const SplashFrame& f);

}  // namespace tessaro
