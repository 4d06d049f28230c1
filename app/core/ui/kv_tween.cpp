/*
 * Moves a value toward a target with a repeating task and hands the results to the apply action.
 * Progress comes from the time elapsed, not from a count of ticks, so late ticks do not stretch
 * the motion. A new target starts from the value reached so far, while jumpTo sets the value
 * without calling apply.
 */
#include "core/ui/kv_tween.h"

#include <algorithm>

namespace tessaro {

bool KvTween::reduceMotion = false;

KvTween::KvTween(double value, int durationMs, std::function<double(double)> curve, std::function<void(double)> apply)
    : value_(value), from_(value), to_(value), durationMs_(durationMs), curve_(std::move(curve)), apply_(std::move(apply)) {}

void KvTween::animateTo(double target) {
    // Asking again for the target already under way must not restart the clock, or repeated calls
    // would keep delaying the end.
    if (target == to_ && (isRunning() || value_ == target)) return;
    to_ = target;
    from_ = value_;
    if (reduceMotion || durationMs_ <= 0) {
        ticker_.cancel();
        value_ = target;
        apply_(value_);
        return;
    }
    auto& clock = tk::Scheduler::current();
    started_ = clock.now();
    ticker_ = clock.periodic(tk::Millis(16), [this] { tick(); });
}

void KvTween::jumpTo(double value) {
    ticker_.cancel();
    value_ = from_ = to_ = value;
}

void KvTween::tick() {
    const double t = double((tk::Scheduler::current().now() - started_).count()) / durationMs_;
    if (t >= 1) {
        // Cancelled before apply_ runs, so the last call already sees isRunning as false.
        ticker_.cancel();
        value_ = to_;
    } else {
        value_ = from_ + (to_ - from_) * curve_(std::max(0.0, t));
    }
    apply_(value_);
}

}  // namespace tessaro
