/*
 * Turns pointer, tap and touchpad values into drags, single or double taps, and running gesture
 * totals. The drag recognizer is a state machine driven by handle() and by a Scheduler timer, and
 * either can start the drag through begin(). The tap sequencer likewise settles a tap by a second
 * tap, a timeout or an explicit flush. The double-tap detector and the touchpad tracker use no
 * timer and decide from stored input when called.
 */
#include "toolkit/input/recognizers.h"

#include <QLineF>
#include <utility>

namespace tk::input {

DelayedDragRecognizer::DelayedDragRecognizer(DragHandlers handlers, Millis delay)
    : h_(std::move(handlers)), delay_(delay) {}

void DelayedDragRecognizer::begin() {
    timer_.cancel();
    state_ = State::dragging;
    velocity_.reset();
    // The press position is stamped with the current time, not the press time, so the wait before
    // the drag does not count as slow movement.
    velocity_.addPosition(Scheduler::current().now(), press_.position);
    if (h_.onStart) {
        auto cb = h_.onStart;
        cb(press_);
    }
}

bool DelayedDragRecognizer::handle(const PointerEvent& e) {
    switch (e.phase) {
    case PointerPhase::hover:
        return false;
    case PointerPhase::down:
        // A further pointer's press is claimed but leaves press_ alone; a refused recognizer
        // starts over here.
        if (state_ != State::idle && state_ != State::refused) return state_ != State::refused;
        if (e.secondary()) {
            state_ = State::refused;
            return false;
        }
        press_ = e;
        state_ = State::waiting;
        if (!dragsImmediately(e.kind)) {
            timer_ = Scheduler::current().timer(delay_, [this] {
                if (state_ == State::waiting) begin();
            });
        }
        return true;
    case PointerPhase::move:
        if (e.id != press_.id) return state_ == State::dragging || state_ == State::waiting;
        if (state_ == State::waiting) {
            const double travel = QLineF(press_.position, e.position).length();
            if (dragsImmediately(press_.kind)) {
                if (travel > tapSlopFor(press_.kind)) {
                    begin();
                    // Must follow begin(), which resets the tracker and seeds it with the press
                    // position.
                    velocity_.addPosition(e.time, e.position);
                    if (h_.onUpdate) {
                        auto cb = h_.onUpdate;
                        cb(e);
                    }
                }
                return true;
            }
            if (travel > tapSlopFor(press_.kind)) {
                // Moved before resting: the parent scrolls instead.
                timer_.cancel();
                // From here moves return false, so the caller can hand them on, until a new press
                // arrives.
                state_ = State::refused;
                return false;
            }
            return true;
        }
        if (state_ == State::dragging) {
            velocity_.addPosition(e.time, e.position);
            if (h_.onUpdate) {
                auto cb = h_.onUpdate;
                cb(e);
            }
            return true;
        }
        return false;
    case PointerPhase::up:
    case PointerPhase::cancel: {
        if (e.id != press_.id) return state_ == State::dragging || state_ == State::waiting;
        timer_.cancel();
        const State was = state_;
        // Set before the callbacks run, so a handler that asks dragging() already sees the drag as
        // over.
        state_ = State::idle;
        if (was == State::dragging) {
            if (e.phase == PointerPhase::cancel) {
                if (h_.onCancel) h_.onCancel();
            } else if (h_.onEnd) {
                // The release becomes the newest sample, so a rest before it shows up as a gap. If
                // the last move came 60 ms earlier, the 40 ms limit leaves one sample and the
                // velocity is zero.
                velocity_.addPosition(e.time, e.position);
                // The local copy keeps the callable alive for the whole call, whatever the
                // callback does to h_.
                auto cb = h_.onEnd;
                cb(e, clampVelocity(velocity_.velocityAt(e.time), kMaxFlingVelocity));
            }
            return true;
        }
        return was == State::waiting;
    }
    }
    return false;
}

void DelayedDragRecognizer::cancel() {
    timer_.cancel();
    const bool wasDragging = state_ == State::dragging;
    state_ = State::idle;
    if (wasDragging && h_.onCancel) h_.onCancel();
}

bool DoubleTapDetector::registerTap(QPointF position) {
    const Millis now = Scheduler::current().now();
    if (last_ && now - last_->first < interval_ && QLineF(last_->second, position).length() < slop_) {
        last_.reset();
        return true;
    }
    // A tap that fails to pair becomes the new reference. With a 300 ms interval, taps in one spot
    // at 0, 400 and 600 ms give false, false, true.
    last_ = std::make_pair(now, position);
    return false;
}

TapSequencer::TapSequencer(std::function<void(QPointF)> onSingle, std::function<void(QPointF)> onDouble,
                           Millis interval, double slop)
    : onSingle_(std::move(onSingle)), onDouble_(std::move(onDouble)), interval_(interval), slop_(slop) {}

void TapSequencer::tap(QPointF position) {
    if (pending_ && timer_.isActive() && QLineF(*pending_, position).length() < slop_) {
        timer_.cancel();
        pending_.reset();
        if (onDouble_) onDouble_(position);
        return;
    }
    // A tap too far from the waiting one does not replace it silently: the earlier tap is reported
    // as single, then this one starts its own wait.
    flush();
    pending_ = position;
    timer_ = Scheduler::current().timer(interval_, [this] { flush(); });
}

void TapSequencer::flush() {
    timer_.cancel();
    if (!pending_) return;
    const QPointF p = *pending_;
    // Cleared before the callback, so a flush() made from inside it cannot report the same tap
    // twice.
    pending_.reset();
    if (onSingle_) onSingle_(p);
}

void TapSequencer::cancel() {
    timer_.cancel();
    pending_.reset();
}

std::optional<TouchpadGestureState> TouchpadGestureTracker::handle(const TouchpadEvent& e) {
    if (e.phase == TouchpadPhase::begin) {
        active_ = true;
        state_ = TouchpadGestureState{};
    } else if (!active_) {
        return std::nullopt;
    }
    state_.phase = e.phase;
    state_.position = e.position;
    state_.modifiers = e.modifiers;
    state_.panDelta = e.pan;
    state_.totalPan += e.pan;
    // Scales multiply while pans and rotations add: events of 1.5 and 2.0 give 3.0. The begin and
    // end events' own values count too.
    state_.scale *= e.scale;
    state_.rotation += e.rotation;
    if (e.phase == TouchpadPhase::end) active_ = false;
    return state_;
}

}  // namespace tk::input
