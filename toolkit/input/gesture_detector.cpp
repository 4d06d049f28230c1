/*
 * Turns a stream of pointer events into tap, secondary tap, long press and scale callbacks through
 * one state machine. The first press leaves idle for possible or secondary; a possible press may
 * then become started, longPressed or rejected, and lifting the last pointer returns to idle.
 * Scale and rotation are kept as a base times or plus the change since that base, and rebase()
 * renews the base whenever a pointer joins or leaves. Events are expected in order, with one id
 * per pointer from down to up.
 */
#include "toolkit/input/gesture_detector.h"

#include "toolkit/input/gesture_constants.h"

#include <QLineF>
#include <cmath>
#include <utility>

namespace tk::input {

GestureDetector::GestureDetector(GestureHandlers handlers) : h_(std::move(handlers)) {}

GestureDetector::~GestureDetector() = default;

void GestureDetector::handle(const PointerEvent& e) {
    switch (e.phase) {
    case PointerPhase::down: onDown(e); break;
    case PointerPhase::move: onMove(e); break;
    case PointerPhase::up: onUp(e, false); break;
    case PointerPhase::cancel: onUp(e, true); break;
    case PointerPhase::hover: break;
    }
}

void GestureDetector::cancel() {
    longPress_.cancel();
    const bool wasStarted = state_ == State::started;
    const int most = maxPointers_;
    // Forgetting the pointers makes their later moves and lifts no-ops. All state is cleared
    // before onScaleEnd, so the handler sees an idle detector.
    pointers_.clear();
    state_ = State::idle;
    tapPossible_ = false;
    if (wasStarted && h_.onScaleEnd) h_.onScaleEnd(ScaleEndDetails{QPointF(), most});
}

QPointF GestureDetector::focal() const {
    if (pointers_.empty()) return {};
    QPointF sum;
    for (const auto& [id, p] : pointers_) sum += p.position;
    return sum / static_cast<double>(pointers_.size());
}

QPointF GestureDetector::globalFocal() const {
    if (pointers_.empty()) return {};
    QPointF sum;
    for (const auto& [id, p] : pointers_) sum += p.global;
    return sum / static_cast<double>(pointers_.size());
}

// Twice the mean distance from the focal point. Pointers at x 100 and 300 on one row have their
// focal point at 200 and lie 100 away each, so the span is 200, their real distance.
double GestureDetector::span(int axis) const {
    if (pointers_.size() < 2) return 0;
    const QPointF f = focal();
    double sum = 0;
    for (const auto& [id, p] : pointers_) {
        const QPointF d = p.position - f;
        sum += axis == 1 ? std::abs(d.x()) : axis == 2 ? std::abs(d.y()) : std::hypot(d.x(), d.y());
    }
    return 2.0 * sum / static_cast<double>(pointers_.size());
}

double GestureDetector::angle() const {
    if (pointers_.size() < 2) return 0;
    // The map is ordered by id, so the two lowest ids define the angle, whichever landed first.
    auto it = pointers_.begin();
    const QPointF a = it->second.position;
    const QPointF b = std::next(it)->second.position;
    return std::atan2(b.y() - a.y(), b.x() - a.x());
}

// Makes the current ratios the new base and measures the spread afresh. If a third finger lands at
// scale 2, the base becomes 2 and the next update multiplies it by new span over new base span, so
// the scale goes on from 2 without a jump.
void GestureDetector::rebase() {
    scaleBase_ = scale_;
    scaleXBase_ = scaleX_;
    scaleYBase_ = scaleY_;
    rotationBase_ = rotation_;
    baseSpan_ = span(0);
    baseSpanX_ = span(1);
    baseSpanY_ = span(2);
    baseAngle_ = angle();
    lastFocal_ = focal();
    // While nothing is decided, the pan distance is also measured from here; otherwise the focal
    // jump caused by a second finger would count as travel.
    if (state_ == State::possible) initialFocal_ = lastFocal_;
    // The focal point jumps when the pointer set changes; velocity starts over from here.
    velocity_.reset();
    velocity_.addPosition(Scheduler::current().now(), lastFocal_);
}

void GestureDetector::onDown(const PointerEvent& e) {
    if (pointers_.count(e.id)) return;
    if (pointers_.empty()) {
        longPress_.cancel();
        pointers_[e.id] = Pointer{e.position, e.globalPosition};
        kind_ = e.kind;
        modifiers_ = e.modifiers;
        downAt_ = e.position;
        downGlobal_ = e.globalPosition;
        maxPointers_ = 1;
        scale_ = scaleX_ = scaleY_ = 1;
        rotation_ = 0;
        tapPossible_ = true;
        // Returns before the long-press timer and the scale baseline are set up, so neither can
        // compete.
        if (e.secondary()) {
            state_ = State::secondary;
            return;
        }
        state_ = State::possible;
        rebase();
        // rebase() seeded the tracker with the scheduler's present time; start again with the
        // event's own time, which later moves use as well.
        velocity_.reset();
        velocity_.addPosition(e.time, e.position);
        // Without this handler no timer runs, and a press held for any length can still end as a
        // tap.
        if (h_.onLongPressStart) {
            longPress_ = Scheduler::current().timer(kLongPressTimeout, [this] { onLongPressTimer(); });
        }
        return;
    }
    // In the longPressed, rejected and secondary states an extra pointer is only recorded; it must
    // lift too before the detector is idle again.
    pointers_[e.id] = Pointer{e.position, e.globalPosition};
    maxPointers_ = std::max(maxPointers_, static_cast<int>(pointers_.size()));
    if (state_ == State::possible) {
        tapPossible_ = false;
        longPress_.cancel();
        rebase();
    } else if (state_ == State::started) {
        rebase();
        // The focal delta is zero here, since rebase() has just stored the new focal point; the
        // update reports the new pointer count.
        sendUpdate(lastFocal_);
    }
}

void GestureDetector::onMove(const PointerEvent& e) {
    auto it = pointers_.find(e.id);
    if (it == pointers_.end()) return;
    it->second = Pointer{e.position, e.globalPosition};
    if (state_ == State::secondary) {
        if (QLineF(downAt_, e.position).length() > tapSlopFor(kind_)) tapPossible_ = false;
        return;
    }
    if (state_ != State::possible && state_ != State::started) return;
    const QPointF f = focal();
    velocity_.addPosition(e.time, f);
    if (state_ == State::possible) {
        // Losing the tap does not yet start a pan. A finger that moved 20 px is past the 18 px tap
        // slop but short of the 36 px pan slop, so the press stays undecided.
        if (pointers_.size() == 1 && QLineF(downAt_, e.position).length() > tapSlopFor(kind_)) {
            tapPossible_ = false;
            longPress_.cancel();
        }
        const bool scaleWanted = h_.onScaleStart || h_.onScaleUpdate || h_.onScaleEnd;
        if (scaleWanted) {
            const bool panned = QLineF(initialFocal_, f).length() > panSlopFor(kind_);
            // With touch, a base span of 200 is accepted at 219, a change of 19 against a slop of
            // 18, and not at 218.
            const bool spread = pointers_.size() > 1 && std::abs(span(0) - baseSpan_) > scaleSlopFor(kind_);
            if (panned || spread) {
                startScale();
                // lastFocal_ has not moved since the last rebase(), so the first delta holds the
                // whole travel, slop included: a finger accepted at 37 px reports 37 px.
                sendUpdate(lastFocal_);
                return;
            }
        }
        // With no scale handler nothing is left to win once the tap is lost; the press is ignored
        // until all pointers lift.
        if (!tapPossible_ && !scaleWanted) state_ = State::rejected;
        return;
    }
    sendUpdate(lastFocal_);
}

void GestureDetector::startScale() {
    tapPossible_ = false;
    longPress_.cancel();
    state_ = State::started;
    if (h_.onScaleStart) {
        ScaleStartDetails d;
        d.focalPoint = focal();
        d.globalFocalPoint = globalFocal();
        d.downPosition = downAt_;
        d.pointerCount = static_cast<int>(pointers_.size());
        d.kind = kind_;
        d.modifiers = modifiers_;
        // Call a copy: the handler may call setHandlers(), which would replace the function while
        // it runs. The other callbacks are copied for the same reason.
        auto cb = h_.onScaleStart;
        cb(d);
    }
}

void GestureDetector::sendUpdate(QPointF previousFocal) {
    const QPointF f = focal();
    if (pointers_.size() >= 2) {
        // Base 1, base span 200 and span 300 give 1.5. A zero base span, such as the vertical one
        // of two fingers on a row, keeps the base ratio instead of dividing by zero.
        scale_ = baseSpan_ > 0 ? scaleBase_ * span(0) / baseSpan_ : scaleBase_;
        scaleX_ = baseSpanX_ > 0 ? scaleXBase_ * span(1) / baseSpanX_ : scaleXBase_;
        scaleY_ = baseSpanY_ > 0 ? scaleYBase_ * span(2) / baseSpanY_ : scaleYBase_;
        rotation_ = rotationBase_ + (angle() - baseAngle_);
    }
    lastFocal_ = f;
    // The state is checked again because onScaleStart may have cancelled the gesture just before
    // this call.
    if (state_ != State::started || !h_.onScaleUpdate) return;
    ScaleUpdateDetails d;
    d.focalPoint = f;
    d.focalDelta = f - previousFocal;
    d.scale = scale_;
    d.horizontalScale = scaleX_;
    d.verticalScale = scaleY_;
    d.rotation = rotation_;
    d.pointerCount = static_cast<int>(pointers_.size());
    auto cb = h_.onScaleUpdate;
    cb(d);
}

void GestureDetector::onUp(const PointerEvent& e, bool cancelled) {
    auto it = pointers_.find(e.id);
    if (it == pointers_.end()) return;
    // A cancelled pointer keeps its last known position.
    if (!cancelled) it->second = Pointer{e.position, e.globalPosition};
    const QPointF upAt = it->second.position;
    const QPointF upGlobal = it->second.global;
    if (!cancelled && (state_ == State::possible || state_ == State::started)) velocity_.addPosition(e.time, focal());
    pointers_.erase(it);
    if (!pointers_.empty()) {
        // The remaining pointers carry on from a new base, so the focal jump enters neither the
        // next delta nor the velocity.
        if (state_ == State::possible || state_ == State::started) rebase();
        return;
    }
    longPress_.cancel();
    const State was = state_;
    const bool tap = tapPossible_ && !cancelled;
    // Reset before calling out, so a handler sees an idle detector; `was` and `tap` keep what the
    // choice below needs.
    state_ = State::idle;
    tapPossible_ = false;
    const TapDetails details{upAt, upGlobal, kind_, modifiers_};
    if (was == State::possible && tap && h_.onTapUp) {
        auto cb = h_.onTapUp;
        cb(details);
    } else if (was == State::secondary && tap && h_.onSecondaryTapUp) {
        auto cb = h_.onSecondaryTapUp;
        cb(details);
    } else if (was == State::started && h_.onScaleEnd) {
        ScaleEndDetails d;
        d.pointerCount = maxPointers_;
        // A cancelled scale still gets its end, but with the default velocity, so it causes no
        // fling.
        if (!cancelled) d.velocity = clampVelocity(velocity_.velocityAt(e.time), kMaxFlingVelocity);
        auto cb = h_.onScaleEnd;
        cb(d);
    }
}

void GestureDetector::onLongPressTimer() {
    if (state_ != State::possible || !tapPossible_ || pointers_.size() != 1) return;
    // From here moves are ignored and the lift reports nothing, so a long press never also ends as
    // a tap.
    state_ = State::longPressed;
    tapPossible_ = false;
    if (h_.onLongPressStart) {
        auto cb = h_.onLongPressStart;
        cb(TapDetails{downAt_, downGlobal_, kind_, modifiers_});
    }
}

}  // namespace tk::input
