#pragma once

#include "toolkit/async/scheduler.h"

#include <QPointF>
#include <array>

namespace tk::input {

// Estimates a pointer's velocity (px/s) from its recent positions: a least-squares fit of a
// quadratic (a line when there are only two samples) over the last 100 ms, read at the newest
// sample. Samples before a pause longer than 40 ms are left out: the pointer had stopped.
class VelocityTracker {
public:
    void addPosition(Millis time, QPointF position);
    void reset() { count_ = 0; }
    // Velocity at the newest sample; zero with fewer than two usable samples, or when `now` is
    // more than 40 ms after the newest sample (the pointer rested before it was released).
    QPointF velocity() const;
    QPointF velocityAt(Millis now) const;

private:
    struct Sample {
        Millis time{0};
        QPointF position;
    };
    static constexpr int kCapacity = 20;
    std::array<Sample, kCapacity> samples_{};
    int head_ = 0;  // index of the newest
    int count_ = 0;
};

// Velocity with its magnitude limited to `maxSpeed` (direction kept).
QPointF clampVelocity(QPointF v, double maxSpeed);

// A body slowing down by friction: after t seconds it has travelled
// x(t) = x0 + v0·(dragᵗ − 1)/ln drag at velocity v(t) = v0·dragᵗ. Drag is in (0, 1).
class FrictionSimulation {
public:
    FrictionSimulation(double drag, double position, double velocity, double velocityTolerance = 1e-3);

    double x(double seconds) const;
    double dx(double seconds) const;
    // Where the body comes to rest.
    double finalX() const;
    bool isDone(double seconds) const;

private:
    double drag_;
    double logDrag_;
    double x0_;
    double v0_;
    double tolerance_;
};

}  // namespace tk::input
