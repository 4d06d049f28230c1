/*
 * Runs a small state machine from idle to down to dragging, fed by press, move and release, and
 * calls the handlers from it. The time of the last tap's release, kept across presses, decides
 * whether the next press may become a double-tap. Each handler may be empty.
 */
#include "features/effects/application/canvas_gesture.h"

#include "toolkit/input/gesture_constants.h"

#include <QLineF>

namespace tessaro {

CanvasGesture::CanvasGesture(Handlers h, bool deferTap, double slop)
    : h_(std::move(h)), deferTap_(deferTap), slop_(slop) {}

void CanvasGesture::press(QPointF p) {
    // Qt follows the second press of a double-click with a double-click event; one press is enough.
    if (state_ != State::idle) return;
    auto& s = tk::Scheduler::current();
    secondPress_ = tapPending_ && s.now() - lastTapUp_ <= tk::input::kDoubleTapTimeout;
    if (secondPress_) {
        // The first tap's timer is stopped here, so in deferred mode that tap is lost even if this
        // press turns into a drag.
        pendingTap_.cancel();
        secondAt_ = p;
    }
    tapPending_ = false;
    state_ = State::down;
    downAt_ = p;
}

void CanvasGesture::move(QPointF p) {
    if (state_ == State::down && QLineF(downAt_, p).length() > slop_) {
        state_ = State::dragging;
        secondPress_ = false;
        // The start is reported at the press position, and the same move then goes on to send the
        // first update.
        if (h_.onDragStart) h_.onDragStart(downAt_);
    }
    if (state_ == State::dragging && h_.onDragUpdate) h_.onDragUpdate(p);
}

void CanvasGesture::release(QPointF p) {
    if (state_ == State::dragging) {
        state_ = State::idle;
        if (h_.onDragEnd) h_.onDragEnd();
        return;
    }
    if (state_ != State::down) return;
    // The state returns to idle before a handler runs, so a handler may already begin a new press.
    state_ = State::idle;
    if (secondPress_) {
        secondPress_ = false;
        if (h_.onDoubleTap) h_.onDoubleTap(secondAt_);
        return;
    }
    auto& s = tk::Scheduler::current();
    lastTapUp_ = s.now();
    tapPending_ = true;
    if (!deferTap_) {
        if (h_.onTap) h_.onTap(p);
        return;
    }
    const QPointF at = p;
    auto fire = [this, at] {
        tapPending_ = false;
        if (h_.onTap) h_.onTap(at);
    };
    pendingTap_ = s.timer(tk::input::kDoubleTapTimeout, std::move(fire));
}

void CanvasGesture::cancel() {
    const bool wasDragging = state_ == State::dragging;
    state_ = State::idle;
    secondPress_ = false;
    tapPending_ = false;
    pendingTap_.cancel();
    if (wasDragging && h_.onDragEnd) h_.onDragEnd();
}

}  // namespace tessaro
