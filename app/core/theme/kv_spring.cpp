/*
 * Solves the damped spring in closed form, so position and velocity can be asked for at any time
 * without stepping. The curve runs such a solution over a fixed settling time mapped to 0..1. The
 * animator keeps one solution and a start time, and replaces both when the target changes.
 */
#include "core/theme/kv_spring.h"

#include <algorithm>
#include <cmath>

namespace tessaro {

SpringSimulation::SpringSimulation(SpringDescription s, double start, double end, double velocity) : end_(end) {
    solve(s.damping / (2 * std::sqrt(s.stiffness * s.mass)), std::sqrt(s.stiffness / s.mass), start, velocity);
}

SpringSimulation SpringSimulation::fromRatio(double zeta, double omega0, double start, double end, double velocity) {
    SpringSimulation sim;
    // Must be set before solve(), which measures the start offset from it.
    sim.end_ = end;
    sim.solve(zeta, omega0, start, velocity);
    return sim;
}

void SpringSimulation::solve(double zeta, double omega0, double start, double velocity) {
    zeta_ = zeta;
    omega0_ = omega0;
    const double x0 = start - end_;
    // Near a ratio of 1 the other two forms divide by a value close to zero, so this band has its
    // own formula.
    if (std::abs(zeta - 1) < 1e-9) {
        kind_ = Kind::critical;
        c1_ = x0;
        c2_ = velocity + omega0 * x0;
    } else if (zeta < 1) {
        kind_ = Kind::under;
        omegaD_ = omega0 * std::sqrt(1 - zeta * zeta);
        c1_ = x0;
        c2_ = (velocity + zeta * omega0 * x0) / omegaD_;
    } else {
        kind_ = Kind::over;
        const double root = std::sqrt(zeta * zeta - 1);
        r1_ = -omega0 * (zeta - root);
        r2_ = -omega0 * (zeta + root);
        // The constants follow from the start conditions: c1 + c2 is the offset, and r1*c1 + r2*c2
        // is the velocity.
        c2_ = (velocity - r1_ * x0) / (r2_ - r1_);
        c1_ = x0 - c2_;
    }
}

double SpringSimulation::x(double t) const {
    switch (kind_) {
    case Kind::critical: return end_ + (c1_ + c2_ * t) * std::exp(-omega0_ * t);
    case Kind::under: {
        const double e = std::exp(-zeta_ * omega0_ * t);
        return end_ + e * (c1_ * std::cos(omegaD_ * t) + c2_ * std::sin(omegaD_ * t));
    }
    case Kind::over: return end_ + c1_ * std::exp(r1_ * t) + c2_ * std::exp(r2_ * t);
    }
    return end_;
}

double SpringSimulation::dx(double t) const {
    switch (kind_) {
    case Kind::critical: {
        const double e = std::exp(-omega0_ * t);
        return c2_ * e - omega0_ * (c1_ + c2_ * t) * e;
    }
    case Kind::under: {
        const double a = zeta_ * omega0_;
        const double e = std::exp(-a * t);
        const double c = std::cos(omegaD_ * t), s = std::sin(omegaD_ * t);
        return e * ((c2_ * omegaD_ - a * c1_) * c - (c1_ * omegaD_ + a * c2_) * s);
    }
    case Kind::over: return c1_ * r1_ * std::exp(r1_ * t) + c2_ * r2_ * std::exp(r2_ * t);
    }
    return 0;
}

bool SpringSimulation::isDone(double t, double tolerance) const {
    // Both tests are needed: a spring swinging through its end is close to it but still fast.
    return std::abs(x(t) - end_) < tolerance && std::abs(dx(t)) < tolerance;
}

SpringCurve::SpringCurve(SpringDescription s) {
    zeta_ = std::clamp(s.damping / (2 * std::sqrt(s.stiffness * s.mass)), 0.05, 2.0);
    omega0_ = std::sqrt(s.stiffness / s.mass);
    // After 5.5 time constants the envelope is down to about 0.4%. For the shared curve, 5.5 / 13
    // gives about 0.42 s.
    settle_ = std::clamp(5.5 / (zeta_ * omega0_), 0.25, 3.0);
}

double SpringCurve::transform(double t) const {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    // An underdamped spring can pass 1 on the way, so callers must accept values above the range.
    return SpringSimulation::fromRatio(zeta_, omega0_, 0, 1, 0).x(t * settle_);
}

const SpringCurve& kvSpring() {
    static const SpringCurve curve({1, 260, 26});
    return curve;
}

SpringAnimator::SpringAnimator(SpringDescription spring, double initial)
    : spring_(spring), target_(initial), sim_(spring, initial, initial, 0) {}

void SpringAnimator::animateTo(double target, double now) {
    // Position and velocity must be read before the simulation and start time are replaced, or the
    // motion would jump.
    const double x = value(now);
    const double v = velocity(now);
    sim_ = SpringSimulation(spring_, x, target, v);
    target_ = target;
    startTime_ = now;
    running_ = true;
}

double SpringAnimator::value(double now) const {
    if (!running_) return target_;
    const double t = now - startTime_;
    // Once settled, the exact target is returned, not a value a fraction away from it.
    return sim_.isDone(t, 1e-4) ? target_ : sim_.x(t);
}

double SpringAnimator::velocity(double now) const {
    if (!running_) return 0;
    const double t = now - startTime_;
    return sim_.isDone(t, 1e-4) ? 0 : sim_.dx(t);
}

bool SpringAnimator::isRunning(double now) const { return running_ && !sim_.isDone(now - startTime_, 1e-4); }

}  // namespace tessaro
