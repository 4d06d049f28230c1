#pragma once
// Spring motion: the damped spring, the curve made from one, and an animator that
// keeps its velocity when its target changes.
#include <functional>

namespace tessaro {

struct SpringDescription {
    double mass = 1;
    double stiffness = 100;
    double damping = 10;
};

// A spring released at `start` with `velocity`, pulled to `end`. Times in seconds.
class SpringSimulation {
public:
    SpringSimulation(SpringDescription spring, double start, double end, double velocity);
    // From a damping ratio and natural frequency directly.
    static SpringSimulation fromRatio(double zeta, double omega0, double start, double end, double velocity);

    double x(double t) const;
    double dx(double t) const;
    double end() const { return end_; }
    bool isDone(double t, double tolerance = 1e-3) const;

private:
    SpringSimulation() = default;
    void solve(double zeta, double omega0, double start, double velocity);

    enum class Kind { under, critical, over } kind_ = Kind::under;
    double end_ = 0;
    double zeta_ = 0, omega0_ = 0, omegaD_ = 0;
    double r1_ = 0, r2_ = 0, c1_ = 0, c2_ = 0;
};

// A motion curve from 0 to 1 shaped by a spring; exactly 0 and 1 at its ends.
class SpringCurve {
public:
    explicit SpringCurve(SpringDescription spring);
    double transform(double t) const;
    double operator()(double t) const { return transform(t); }

    double dampingRatio() const { return zeta_; }
    double naturalFrequency() const { return omega0_; }
    double settleSeconds() const { return settle_; }

private:
    double zeta_, omega0_, settle_;
};

// The shared curve of the kit: mass 1, stiffness 260, damping 26; used with 380 ms.
const SpringCurve& kvSpring();

// Drives one value with a spring; a new target continues from the current value and
// velocity. Times in seconds on any monotonic clock the caller chooses.
class SpringAnimator {
public:
    explicit SpringAnimator(SpringDescription spring, double initial = 0);
    void animateTo(double target, double now);
    double value(double now) const;
    double velocity(double now) const;
    double target() const { return target_; }
    bool isRunning(double now) const;

private:
    SpringDescription spring_;
    double target_;
    double startTime_ = 0;
    bool running_ = false;
    SpringSimulation sim_;
};

}  // namespace tessaro
