#pragma once
// Shared values of the transition kinds: the repeatable noise, the easing and
// the projected corners of a turning face.

#include <array>
#include <cmath>

#include <opencv2/core.hpp>

namespace kalvio::transitions {

inline double fract(double x) { return x - std::floor(x); }
// Repeatable pseudo-random value in 0..1; double precision throughout so that
// preview and export draw the same picture.
inline double noise(double x) { return fract(std::sin(x) * 43758.5453); }
// Smoothstep of x limited to 0..1.
inline double smooth(double x) {
    const double c = x < 0 ? 0 : x > 1 ? 1 : x;
    return c * c * (3 - 2 * c);
}

struct Point {
    double x = 0, y = 0;
};

// Corners (top-left, top-right, bottom-right, bottom-left; frame coordinates,
// y up) of a w x h card turned by `angle` about a vertical axis `pivotZ`
// behind it, seen from 1.6 w in front. Angle 0 gives the frame's corners.
std::array<Point, 4> faceCorners(double w, double h, double angle, double pivotZ);

}  // namespace kalvio::transitions
