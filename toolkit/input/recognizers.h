#pragma once

#include "toolkit/async/scheduler.h"
#include "toolkit/input/gesture_constants.h"
#include "toolkit/input/pointer_event.h"
#include "toolkit/input/velocity.h"

#include <QPointF>
#include <functional>
#include <optional>

namespace tk::input {

// Mouse and trackpad take a drag at once; touch, stylus and unknown pointers must rest first.
inline bool dragsImmediately(PointerKind k) { return k == PointerKind::mouse || k == PointerKind::trackpad; }

struct DragHandlers {
    // The drag begins at the press position.
    std::function<void(const PointerEvent& press)> onStart;
    std::function<void(const PointerEvent& e)> onUpdate;
    std::function<void(const PointerEvent& e, QPointF velocity)> onEnd;
    std::function<void()> onCancel;
};

// A drag that a scrolling parent may still take: a pointer that drags at once (mouse, trackpad)
// starts the drag once it moves past its tap slop; any other pointer must rest 300 ms (Scheduler)
// within the touch slop, after which the drag starts where it went down without needing to move.
// Movement past the slop before then leaves the pointer to the parent (the recognizer gives up
// until the next press). Only the first pointer of a press is followed.
class DelayedDragRecognizer {
public:
    explicit DelayedDragRecognizer(DragHandlers handlers, Millis delay = kDelayedDragTimeout);

    // True while this recognizer holds the pointer (waiting or dragging): the caller should not
    // hand the event on.
    bool handle(const PointerEvent& e);
    void cancel();
    bool dragging() const { return state_ == State::dragging; }
    bool waiting() const { return state_ == State::waiting; }

private:
    enum class State { idle, waiting, dragging, refused };
    void begin();

    DragHandlers h_;
    Millis delay_;
    State state_ = State::idle;
    PointerEvent press_;
    VelocityTracker velocity_;
    ScopedTask timer_;
};

// Whether a tap completes a double tap: within `interval` (exclusive) on the Scheduler clock and
// less than `slop` px from the previous tap. A double tap forgets the first, so a third quick tap
// starts afresh.
class DoubleTapDetector {
public:
    explicit DoubleTapDetector(Millis interval = kDoubleTapTimeout, double slop = kDoubleTapSlop)
        : interval_(interval), slop_(slop) {}

    bool registerTap(QPointF position);
    void reset() { last_.reset(); }

private:
    Millis interval_;
    double slop_;
    std::optional<std::pair<Millis, QPointF>> last_;
};

// A tap that waits out the double-tap interval where a double tap means something else: a single
// tap is reported only once no second tap followed in time; a double tap is reported at once.
class TapSequencer {
public:
    TapSequencer(std::function<void(QPointF)> onSingle, std::function<void(QPointF)> onDouble,
                 Millis interval = kDoubleTapTimeout, double slop = kDoubleTapSlop);

    void tap(QPointF position);
    // Reports a waiting single tap now (for instance when another gesture starts).
    void flush();
    void cancel();

private:
    std::function<void(QPointF)> onSingle_;
    std::function<void(QPointF)> onDouble_;
    Millis interval_;
    double slop_;
    std::optional<QPointF> pending_;
    ScopedTask timer_;
};

// The whole of one touchpad gesture, built from its begin/update/end events.
struct TouchpadGestureState {
    TouchpadPhase phase = TouchpadPhase::begin;
    QPointF position;
    QPointF panDelta;   // this event's movement (follows the fingers)
    QPointF totalPan;   // since begin
    double scale = 1.0;  // product of every event's scale since begin
    double rotation = 0.0;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

class TouchpadGestureTracker {
public:
    // Nothing for an update or end without a begin.
    std::optional<TouchpadGestureState> handle(const TouchpadEvent& e);
    bool active() const { return active_; }

private:
    bool active_ = false;
    TouchpadGestureState state_;
};

}  // namespace tk::input
