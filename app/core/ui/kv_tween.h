#pragma once
// Drives one value toward a target over a duration along a curve, through the current
// Scheduler (fake time drives it in tests); instant while motion is reduced.
#include <functional>

#include "toolkit/async/scheduler.h"
#include "toolkit/async/subscription.h"

namespace tessaro {

class KvTween {
public:
    KvTween(double value, int durationMs, std::function<double(double)> curve, std::function<void(double)> apply);
    void animateTo(double target);
    // Jumps to a value with no motion (a first layout, a reset).
    void jumpTo(double value);
    double value() const { return value_; }
    double target() const { return to_; }
    bool isRunning() const { return ticker_.isActive(); }

    // Follows the preference "look.reduceMotion": every tween jumps to its end.
    static bool reduceMotion;

private:
    void tick();
    double value_, from_, to_;
    int durationMs_;
    std::function<double(double)> curve_;
    std::function<void(double)> apply_;
    tk::Millis started_{0};
    tk::ScopedTask ticker_;
};

}  // namespace tessaro
